// The line-end look at the inputs of a TXT job.
#include "tools/sortcall/input_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>

#include "platform/dos/dos.h"

namespace sortcall {

namespace {

// The bytes of a file looked at: the first read of the engine is at least this large.
constexpr size_t kFirstBlock = 4096;

constexpr char kEndOfText = '\x1a';

bool IsSeparator(char c, bool command) {
  switch (c) {
    case ' ': case ',': case '+': case '\t': case '\r': case '\n': case '[': case ']':
      return true;
    case '(': case ')':
      return command;
    default:
      return false;
  }
}

struct Word {
  std::string_view text;
  int depth = 0;  // parentheses open before the word
};

// Splits a text into words; a literal in either quote character is one word (never a
// command word: it is marked by depth -1).
std::vector<Word> Words(std::string_view text, bool command) {
  std::vector<Word> words;
  int depth = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '[') {
      const size_t end = text.find(']', i);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else if (command && c == '(') {
      ++depth;
      ++i;
    } else if (command && c == ')') {
      if (depth > 0) --depth;
      ++i;
    } else if (IsSeparator(c, command)) {
      ++i;
    } else if (c == '\'' || c == '"') {
      const size_t end = text.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? text.size() : end;
      words.push_back({text.substr(i + 1, stop - i - 1), command ? -1 : depth});
      i = stop + 1;
    } else {
      size_t end = i;
      while (end < text.size() && !IsSeparator(text[end], command) && text[end] != '\'' &&
             text[end] != '"') {
        ++end;
      }
      words.push_back({text.substr(i, end - i), depth});
      i = end;
    }
  }
  return words;
}

// The keyword rule of the command language: the first letters of the word, up to the width
// of the key, are the key's, and there are at least `minimum` of them.
bool IsKeyword(std::string_view word, std::string_view key, size_t minimum) {
  if (word.size() < minimum) return false;
  const size_t n = word.size() < key.size() ? word.size() : key.size();
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(word[i])) != key[i]) return false;
  }
  return true;
}

bool IsStdin(std::string_view name) { return IsKeyword(name, "STDIN", 5) && name.size() == 5; }

// The first block of a regular file, read without moving any file position.
bool FirstBlock(int fd, off_t offset, std::string* bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::array<char, kFirstBlock> buffer;
  const ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
  if (n < 0) return false;
  bytes->assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

}  // namespace

bool ReadsAsTxt(std::string_view command) {
  const std::vector<Word> words = Words(command, true);
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (w.depth != 0) continue;
    if (!w.text.empty() && w.text[0] == kEndOfText) break;
    if (!IsKeyword(w.text, "FILE", 1)) continue;
    // FILE reads the next word as the record format.
    if (i + 1 == words.size() || !IsKeyword(words[i + 1].text, "TXT", 3)) return false;
  }
  return true;
}

bool LineFeedsWithoutCrLf(std::string_view bytes) {
  return bytes.find('\n') != std::string_view::npos &&
         bytes.find("\r\n") == std::string_view::npos;
}

std::vector<std::string> LfOnlyInputs(platform::Dos& dos, std::string_view input_list) {
  std::vector<std::string> found;
  for (const Word& w : Words(input_list, false)) {
    const std::string name(w.text);
    std::string bytes;
    bool read = false;
    if (IsStdin(name)) {
      const off_t here = lseek(0, 0, SEEK_CUR);
      read = here >= 0 && FirstBlock(0, here, &bytes);
    } else if (platform::FileId id; dos.Identify(name, &id) == platform::DosError::kNone) {
      // A device name is never a file of the job's, whatever the directory holds.
      const int fd = open(dos.Resolve(name).c_str(), O_RDONLY | O_NONBLOCK);
      if (fd >= 0) {
        read = FirstBlock(fd, 0, &bytes);
        close(fd);
      }
    }
    if (read && LineFeedsWithoutCrLf(bytes)) found.push_back(name);
  }
  return found;
}

}  // namespace sortcall
