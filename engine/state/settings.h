// The settings record: everything a command text selects, with its defaults.
// Initialisation resets it (Reset), the command parser fills it, and every later phase
// only reads it (except the header fields, which the header checks of the record formats set).
// The counts of the lists are the only truth about their length: entries behind a count are
// never read.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

// Index of a command in the command table; the index is also the command's code.
enum class Command : uint8_t {
  kAddr, kAlts, kBypa, kDeli, kDupo, kEqua, kFile, kIncl, kKeyo, kLimi, kMerg, kOmit,
  kOpen, kOrig, kOutf, kOutr, kOver, kPaus, kReco, kSort, kTag, kUser, kWork, k4byt,
  kVerb, kNoem, kApos, kDisp, kDupe, kDupi, kTerm, kSum, kDups, kAppe, kLast,
};
inline constexpr int kCommandCount = 35;

// Index of a record format in the file-type table (TXT = 11 is the default).
enum class FileType : uint8_t {
  kBt, kRus, kCr, kCs, kDbi, kDb3, kFix, kFe, kFus, kMs, kPcb, kTxt,
  kTab, kGp, kRv, kLus, kC2i, kCvs, kMi2, kRip, kMv, kLgp, kFtx, kCi,
};
inline constexpr int kFileTypeCount = 24;

// Index of a field data type in the data-type table.
enum class DataType : uint8_t {
  kAlp, kAlt, kBin, kBr6, kBr1, kCha, kDp, kDfp, kE, kInt, kJn, kNum,
  kPac, kSp, kTs, kUse, kWor, kZon, kBit, kDat, kTim, kCb, kFi, kBda,
};
inline constexpr int kDataTypeCount = 24;

// Bytes the defaults of the settings name.
inline constexpr uint8_t kEndOfFileMark = 26;  // Ctrl-Z, the end-of-file character of texts
inline constexpr uint8_t kComma = ',';         // the field delimiter unless DELI names another
inline constexpr uint8_t kDoubleQuote = '"';   // the quote of the command text unless APOS
inline constexpr uint8_t kApostrophe = '\'';   // the quote of the command text after APOS
inline constexpr uint8_t kEscapeKey = 27;      // the terminate key of TERM unless it names one

// Second value of a field reference: 0 a delimited field number, 65535 (Z) up to the first
// NUL byte, 17733 ("EE") the rest of the record (duplicate keys only), else a length.
inline constexpr uint16_t kFieldNumber = 0;
inline constexpr uint16_t kLengthZ = 65535;
inline constexpr uint16_t kLengthE = 17733;

inline constexpr int kMaxKeys = 30;
inline constexpr int kMaxConditions = 60;
inline constexpr int kMaxOutrecItems = 30;
inline constexpr int kMaxDupKeys = 30;
inline constexpr int kMaxSumFields = 30;
inline constexpr int kOperandSize = 30;  // bytes of a condition operand or a literal item

enum class KeyOrder : uint8_t { kAscending = 0, kDescending = 1 };

struct KeyField {
  uint16_t start;     // field number (length 0) or 1-based position
  uint16_t length;    // 0 field, 65535 Z, else bytes
  DataType type;      // the rule the key is compared by
  KeyOrder order;
};

enum class ConditionKind : uint8_t { kTest = 0, kAnd = 1, kOr = 2 };
enum class RelOp : uint8_t { kEq, kNe, kGt, kGe, kLt, kLe, kCo };

// One entry of the postfix condition list.
struct Condition {
  ConditionKind kind;
  uint16_t start;   // tests only: field number or 1-based position
  uint16_t length;  // 0 field, 65535 Z, else bytes
  DataType type;    // tests only: the rule the field and the operand are compared by
  RelOp op;         // tests only
  std::array<uint8_t, kOperandSize> operand;  // tests only: the constant, in the field's form
  uint16_t operand_length;                    // bytes of operand in use
};

// Kinds of an output-record item, with the codes the list stores.
enum class OutrecKind : uint8_t {
  kPosition = 0,
  kRecl = 1,
  kRrn = 2,
  kRba = 3,
  kBtR = 5,
  kHlR = 6,
  kArrn = 7,
  kDupc = 9,
  kField = 35,    // '#'
  kRest = 69,     // 'E'
  kLiteral = 76,  // 'L' (also CRLF and CHR$)
};

struct OutrecItem {
  OutrecKind kind;
  uint16_t start;   // position, or field number for a field copy
  uint16_t length;  // fixed length; not used for field copies and rest-of-record items
  std::array<uint8_t, kOperandSize> text;  // literals: the bytes, `length` of them
};

struct DupKey {
  uint16_t start;   // field number or 1-based position
  uint16_t length;  // 0 field, 17733 E, 65535 Z, else bytes
};

enum class SumFunction : uint8_t { kAdd, kMin, kMax, kFirst, kLast };

// The data types ADD can total, in the order of their keyword table.
enum class SummableType : uint8_t { kJn, kNum, kPac, kInt, kWor, kFi, kBi, kE, kZon };

struct SumField {
  SumFunction function;
  uint16_t start;   // 1-based position of the field in the record
  uint16_t length;  // bytes of the field
  DataType type;          // MIN, MAX, FIR, LAS: the type the fields are compared by
  SummableType summable;  // ADD: the type the fields are added by
};

// Record-address kind chosen by ADDR and KEYO.
enum class AddressKind : uint8_t { kRrn = 0, kRba = 1 };

struct SortSettings {
  // Given-commands set, indexed by command code. LIMI and LAST share the LIMI flag.
  std::array<bool, kCommandCount> given{};
  bool record_level = false;  // the record-level entry is in use (number 17 in the checks)
  // With record_level: bytes at the front of each record's data that fields, keys and
  // conditions do not see (the indexed-file run keeps a record's number and position there).
  uint16_t record_level_skip = 0;
  // One flag per file type; TXT is on by default, FILE and RECO clear it.
  std::array<bool, kFileTypeCount> file_type_given{};
  bool outf_kind_cr = false;  // the output-file kind of OUTF (only CR)

  // Keys of SORT or MERG, most significant first.
  std::array<KeyField, kMaxKeys> keys{};
  uint16_t key_count = 0;
  bool alternate_collation = false;  // a key of type ALT or CB was read
  bool field_reference = false;      // a reference was written as #n, or with length Z

  // Record format.
  FileType file_type = FileType::kTxt;  // the format the input is read in and the output written
  uint16_t record_length = 0;           // fixed records (FIX, RECO, or a header's): bytes each
  uint8_t eof_char = kEndOfFileMark;    // FE: the byte that ends the input and the output
  // GP and LGP: the sequence that ends each record (CR LF unless given), the sequence that
  // ends the file, and the block size the output is filled up to after it (0: none).
  std::array<uint8_t, 16> terminator{'\r', '\n'};
  uint16_t terminator_count = 2;
  std::array<uint8_t, 16> eof_bytes{};
  uint16_t eof_count = 0;
  uint16_t gp_output_number = 0;
  bool memory_files = false;  // FILE(DB3,M)
  // BT: the owner name of the record file, the key number to read it by (bt_key_given: one
  // was named) and the key range, starting and ending key value (the end all bytes 255 unless
  // given).
  std::array<char, 8> bt_owner{};
  uint16_t bt_owner_length = 0;
  uint8_t bt_key_number = 0;
  bool bt_key_given = false;
  std::array<uint8_t, 64> bt_start_key{};
  uint16_t bt_start_key_length = 0;
  std::array<uint8_t, 64> bt_end_key{};
  uint16_t bt_end_key_length = 0;
  uint8_t delimiter = kComma;     // separates the fields of a delimited record (DELI)
  uint8_t quote = kDoubleQuote;   // of the command text only: encloses literals and names
  // The header in front of the records: its length in bytes, whether every input skips it,
  // whether the first input's is copied to the front of the output, and whether its length is
  // the record length (BYPA without a count, settled at the end of the parse).
  uint32_t header_length = 0;
  bool header_skip = false;
  bool header_retained = false;
  bool header_from_record_length = false;
  // Taken from the first input's header by the header checks: the length-prefix width w of
  // CVS, RV and RIP (0, 1, 2 or 4; added to every position), the LUS format byte, and the RIP
  // format byte ('S' variable records, 'D' fixed records without the 4-byte block start).
  uint8_t prefix_width = 0;
  uint8_t lus_format = 0;
  uint8_t rip_format = 0;

  // Selection (INCL or OMIT in the given set says which).
  std::array<Condition, kMaxConditions> conditions{};
  uint16_t condition_count = 0;

  // Output list (the OUTR flag says a list is in force, also an implicit one).
  std::array<OutrecItem, kMaxOutrecItems> outrec{};
  uint16_t outrec_count = 0;
  uint16_t rest_drop_count = 0;  // k of the rest-of-record items E-k
  int32_t dupc_value = 1;  // DUPC(n): the fewest records a group of duplicates keeps
  AddressKind addr_kind = AddressKind::kRrn;  // ADDR: the record address it writes
  AddressKind keyo_kind = AddressKind::kRrn;  // KEYO: the record address it writes
  // An item of the list needs the record's RRN, its RBA: a work-file record then carries
  // each in 4 bytes in front of its data.
  bool need_rrn = false;
  bool need_rba = false;

  // Duplicates and summary fields.
  bool duplicates = false;  // a duplicate command or SUM asked for the duplicate filter
  std::array<DupKey, kMaxDupKeys> dup_keys{};  // what makes two records duplicates
  uint16_t dup_key_count = 0;
  bool dup_a_rule = false;   // duplicate keys compare as ALP (letter case ignored), not CHA
  uint16_t hold_size = 1000;  // longest record the filter can hold (more with SUM)
  std::array<SumField, kMaxSumFields> sum_fields{};
  uint16_t sum_count = 0;

  // Job settings.
  std::array<uint8_t, 265> alt_seq_file{};  // as read; the table is bytes 9..264
  uint32_t record_limit = 0;                // LIMI / LAST
  uint32_t first_record = 0;                // ORIG
  uint8_t open_mode = 0;         // DOS access and sharing code of every input open (OPEN)
  uint8_t output_file_kind = 0;  // OUTF: the kind's index in its keyword table
  uint16_t tag_count = 0;  // 1000 once TAG or FILE(BT) is read
  char user_char = '0';    // USER: the character that makes this job's work-file names its own
  std::array<char, 64> work_dir{};  // at most 63 characters and a terminator
  uint16_t work_dir_length = 0;
  // VERB: where the phase messages are shown, and the cursor as it was before, put back at
  // termination (TERM with confirmation saves it too).
  uint8_t message_row = 0, message_col = 0;
  uint8_t saved_row = 0, saved_col = 0;
  // TERM: the key that stops a job (an extended key when terminate_key is 0, by its second
  // code), whether a stop asks for confirmation, and where that question is shown.
  uint8_t terminate_key = kEscapeKey, terminate_ext = 0;
  bool confirm = false;
  uint8_t prompt_row = 0, prompt_col = 0;

  bool Given(Command c) const { return given[static_cast<int>(c)]; }
  void SetGiven(Command c, bool on = true) { given[static_cast<int>(c)] = on; }
  bool TypeGiven(FileType t) const { return file_type_given[static_cast<int>(t)]; }
  bool Has(FileType t) const { return file_type == t; }
  // The weight of byte value v in the alternate collating table.
  uint8_t AltWeight(uint8_t v) const { return alt_seq_file[9 + v]; }

  // Every field takes its default (the EQUA rule and the TXT flag are on).
  void Reset();
};

// Installation defaults: constants of the engine, never changed by it.
inline constexpr int kHandleProbeLimit = 30;
inline constexpr int kArrnWidth = 6;
inline constexpr int kDupcWidth = 7;
inline constexpr int kReadRetryBudget = 400;

}  // namespace engine
