"""Writes a job as a command text, in one of the many spellings the command language accepts
(short and long command words, lower case, blanks or commas, comments between commands).
"""
import random

from job import Test
from ref_records import Z

WORDS = {
    'SORT': ['S', 'SORT', 'sort', 'So'], 'MERG': ['M', 'MERGE', 'merg'],
    'INCL': ['IN', 'INC', 'INCL', 'include'], 'OMIT': ['OM', 'OMIT', 'omit'],
    'DUPO': ['DUPO', 'dupo', 'DUPONLY'], 'DUPE': ['DUPE', 'DUPEX', 'dupex'],
    'DUPI': ['DUPI', 'DUPIN'], 'DUPS': ['DUPS', 'dups'], 'OUTR': ['OUTR', 'OUTREC', 'outrec'],
    'APOS': ['AP', 'APOS', 'APOST'], 'DELI': ['DE', 'DEL', 'DELI', 'delim'],
    'FILE': ['F', 'FILE', 'FILETYPE'], 'VERB': ['VE', 'VERB', 'VERBOSE'], 'RECO': ['R', 'RECO'],
    'TAG': ['TAG', 'tag'], 'SUM': ['SUM', 'sum'],
}
TYPES = {'CHA': ['C', 'CH', 'CHA', 'CHAR', 'c'], 'ALP': ['ALP', 'alp'], 'NUM': ['N', 'NUM'],
         'INT': ['I', 'INT'], 'PAC': ['P', 'PAC'], 'FI': ['FI'], 'JN': ['JN'], 'WOR': ['W']}


def _word(rng, key):
    return rng.choice(WORDS[key])


def _sep(rng):
    return rng.choice([',', ',', ' ', ', '])


def _ref(rng, start, length):
    if length == 0:
        return '#%d' % start
    if length == Z:
        return '%d%s%s' % (start, _sep(rng), rng.choice(['Z', 'z', 'ZZ']))
    if length == 'E':
        return '%d%sE' % (start, _sep(rng))
    return '%d%s%d' % (start, _sep(rng), length)


def _quote(job, text):
    q = "'" if job.apos else '"'
    if q in text:
        raise ValueError('a literal holds the quote character')
    return q + text + q


def _keys(rng, job):
    parts = []
    for k in job.keys:
        s = _sep(rng)
        parts.append(_ref(rng, k.start, k.length) + s + rng.choice(TYPES[k.type]) + s +
                     (k.order if rng.random() < 0.8 else k.order.lower()))
    return '(' + _sep(rng).join(parts) + ')'


def _test(rng, job, t):
    s = _sep(rng)
    return (_ref(rng, t.start, t.length) + s + rng.choice(TYPES[t.type]) + s +
            (t.op if rng.random() < 0.8 else t.op.lower()) + rng.choice([',', ' ']) +
            _quote(job, t.text))


def _conditions(rng, job):
    out = []
    for tok in job.cond_tokens:
        out.append(_test(rng, job, tok) if isinstance(tok, Test) else tok)
    return '(' + ' '.join(out) + ')'


def _dup(rng, job):
    d = job.dup
    out = []
    for mode in d.modes:
        # A comes first, B before the keys (a B right before the closing parenthesis ends
        # the list), and without keys the list must end with B.
        args = [rng.choice(['A', 'a'])] if d.alp else []
        if d.hold or (d.alp and not d.keys):
            args.append('B%d' % (d.hold or 1000))
        for start, length in (d.keys or []):
            args.append(_ref(rng, start, length))
        if not args:
            out.append(_word(rng, mode))
        else:
            out.append(_word(rng, mode) + '(' + _sep(rng).join(args) + ')')
    return out


def _sums(rng, job):
    if not job.sums and rng.random() < 0.5:
        return _word(rng, 'SUM')
    parts = []
    for f in job.sums:
        head = '' if f.func == 'ADD' and rng.random() < 0.5 else f.func + _sep(rng)
        parts.append(head + '%d,%d,%s' % (f.start, f.length, rng.choice(TYPES[f.type])))
    return _word(rng, 'SUM') + '(' + _sep(rng).join(parts) + ')'


def _item(rng, job, it):
    if it.kind == 'pos':
        return '%d%s%d' % (it.a, _sep(rng), it.b)
    if it.kind == 'rest':
        return '%d%s%s' % (it.a, _sep(rng), it.form if rng.random() < 0.8 else it.form.lower())
    if it.kind == 'field':
        return '#%d' % it.a
    if it.kind == 'lit':
        if it.form == 'crlf':
            return rng.choice(['CRLF', 'crlf', 'CHR$(13,10)'])
        if it.form.startswith('chr:'):
            return 'CHR$(' + it.form[4:] + ')'
        return _quote(job, it.text.decode('latin-1'))
    if it.kind == 'dupc':
        return 'DUPC(%d)' % job.min_group if it.form == 'n' else 'DUPC'
    return {'recl': 'RECL', 'hlr': 'HL-R', 'rrn': 'RRN', 'arrn': 'ARRN'}[it.kind]


def _format(rng, job):
    f = job.fmt
    if f.kind == 'TXT':
        return [rng.choice(['', '', 'FILETYPE(TXT)', 'F(txt)'])]
    if f.kind == 'FIX':
        if rng.random() < 0.5:
            return ['%s(%d)' % (_word(rng, 'RECO'), f.length)]
        return ['%s(FIX,%d)' % (_word(rng, 'FILE'), f.length)]
    lists = '(%s),(%s)' % (','.join(map(str, f.terminator)), ','.join(map(str, f.eof)))
    return ['%s(GP,%s)' % (_word(rng, 'FILE'), lists)]


def command_text(job, seed):
    rng = random.Random(seed)
    parts = []
    if job.keys:
        parts.append(_word(rng, 'SORT' if job.kind == 'sort' else 'MERG') + _keys(rng, job))
    parts += _format(rng, job)
    if job.fmt.delimiter != 44 or rng.random() < 0.3:
        parts.append('%s(%d)' % (_word(rng, 'DELI'), job.fmt.delimiter))
    if job.select:
        parts.append(_word(rng, job.select) + _conditions(rng, job))
    if job.dup:
        parts += _dup(rng, job)
    if job.sums is not None:
        parts.append(_sums(rng, job))
    if job.outrec is not None:
        parts.append(_word(rng, 'OUTR') + '(' + _sep(rng).join(
            _item(rng, job, it) for it in job.outrec) + ')')
    if job.tag is not None:
        parts.append(_word(rng, 'TAG') + ('' if job.tag == 1000 else '(%d)' % job.tag))
    if job.verb:
        parts.append(_word(rng, 'VERB'))
    parts = [p for p in parts if p]
    rng.shuffle(parts)
    if rng.random() < 0.15:
        parts.insert(rng.randrange(len(parts) + 1), '[a comment]')
    if job.apos:
        parts.insert(0, _word(rng, 'APOS'))
    return rng.choice([' ', ' ', ', ']).join(parts)
