// Our own expansion of terminfo's parameter language, the same on every system. The terminfo
// library's own (tiparm) trusts its strings: a description anyone can point TERMINFO at could
// make it read a number as a string pointer, or divide the smallest int by -1, and end the
// process. Where the library is vague or lenient, this reads strings the way it does, so
// that real descriptions give the bytes they always gave.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal_info.h"

namespace skorrel::platform {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Arithmetic wraps in two's complement, as the library's int arithmetic does in practice;
// signed overflow itself would be undefined.
std::int32_t wrap(std::uint32_t value) { return static_cast<std::int32_t>(value); }
std::uint32_t bits(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// One operation: what follows a '%', with what it takes along.
struct Operation {
  char op = '\0';  // '\0': the string ended inside the operation
  // The printf flags, width and precision before the operator ("-10.3" of "%:-10.3d").
  std::string flags;
  char operand = '\0';       // the character of %p, %P and %g, the quoted one of %'c'
  std::uint32_t number = 0;  // the constant of %{nn}
};

// Walks a capability string from its start, one literal byte or one operation at a time.
class Reader {
 public:
  explicit Reader(std::string_view format) : format_(format) {}

  bool done() const { return at_ >= format_.size(); }
  bool at_operation() const { return format_[at_] == '%'; }
  char literal() { return format_[at_++]; }

  // The operation at a '%'.
  Operation operation() {
    ++at_;
    Operation operation;
    operation.flags = printf_flags();
    if (done()) return operation;
    operation.op = format_[at_++];
    switch (operation.op) {
      case 'p':
      case 'P':
      case 'g':
        operation.operand = take();
        break;
      case '\'':
        operation.operand = take();
        take();  // the closing quote
        break;
      case '{':
        while (!done() && is_digit(format_[at_])) {
          operation.number = operation.number * 10 + static_cast<std::uint32_t>(format_[at_++] - '0');
        }
        take();  // the closing brace
        break;
      default:
        break;
    }
    return operation;
  }

 private:
  char take() { return done() ? '\0' : format_[at_++]; }

  // "%[[:]flags][width[.precision]]": a '-' counts as a flag only after a ':', since "%-" is
  // subtraction, and '+' never does ("%+" is addition). Flags that make no sense (a second
  // '.', a width past 10000) are dropped, as the library drops them.
  std::string printf_flags() {
    std::string flags;
    bool after_colon = false;
    bool dot = false;
    bool senseless = false;
    unsigned value = 0;
    for (; !done(); ++at_) {
      const char c = format_[at_];
      if (c == ':') {
        after_colon = true;
        continue;
      }
      if (c == '.') {
        senseless = senseless || dot;
        dot = true;
        value = 0;
      } else if (is_digit(c)) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        senseless = senseless || value > 10'000;
      } else if (!(c == '#' || c == ' ' || (c == '-' && after_colon))) {
        break;
      }
      flags += c;
    }
    return senseless ? std::string() : flags;
  }

  std::string_view format_;
  std::size_t at_ = 0;
};

// A string parameter (%s, %l) anywhere, taken or not: such a capability cannot be expanded
// with numbers.
bool takes_a_string(std::string_view format) {
  for (Reader reader(format); !reader.done();) {
    if (!reader.at_operation()) {
      reader.literal();
      continue;
    }
    const char op = reader.operation().op;
    if (op == 's' || op == 'l') return true;
  }
  return false;
}

class Expansion {
 public:
  Expansion(std::string_view format, std::span<const int> params) : reader_(format) {
    for (std::size_t i = 0; i < params.size() && i < params_.size(); ++i) params_[i] = params[i];
  }

  std::string run() {
    while (!reader_.done()) {
      if (reader_.at_operation()) {
        apply(reader_.operation());
      } else {
        out_ += reader_.literal();
      }
    }
    return out_;
  }

 private:
  // The library's stack holds twenty values and drops what goes beyond; an empty one gives 0.
  static constexpr std::size_t STACK_SIZE = 20;

  void push(std::int32_t value) {
    if (stack_.size() < STACK_SIZE) stack_.push_back(value);
  }
  std::int32_t pop() {
    if (stack_.empty()) return 0;
    const std::int32_t value = stack_.back();
    stack_.pop_back();
    return value;
  }

  // Lower-case names are this expansion's own, upper-case ones are "static". The library
  // keeps those from one expansion to the next in state shared by the whole process; here
  // each expansion starts them at 0, like the others.
  std::int32_t* variable(char name) {
    if (name >= 'a' && name <= 'z') return &dynamic_[static_cast<std::size_t>(name - 'a')];
    if (name >= 'A' && name <= 'Z') return &static_[static_cast<std::size_t>(name - 'A')];
    return nullptr;
  }

  void print(const Operation& operation) {
    std::string flags = operation.flags;
    // '#' means nothing to %d in C's printf, short of undefined; the library's C library
    // ignores it, and so does this.
    if (operation.op == 'd') std::erase(flags, '#');
    const std::string directive = "%" + flags + operation.op;
    const std::int32_t value = pop();
    const auto format = [&](char* buffer, std::size_t size) {
      return operation.op == 'd' ? std::snprintf(buffer, size, directive.c_str(), value)
                                 : std::snprintf(buffer, size, directive.c_str(), bits(value));
    };
    const int length = format(nullptr, 0);
    if (length <= 0) return;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    format(text.data(), text.size());
    text.pop_back();
    out_ += text;
  }

  // The smallest int over -1 is the one quotient that overflows; it wraps like the rest of
  // the arithmetic instead of trapping. Dividing by zero gives 0, as in the library.
  static std::int32_t divide(std::int32_t x, std::int32_t y, bool remainder) {
    if (y == 0) return 0;
    if (y == -1) return remainder ? 0 : wrap(0U - bits(x));
    return remainder ? x % y : x / y;
  }

  void binary(char op) {
    const std::int32_t y = pop();
    const std::int32_t x = pop();
    switch (op) {
      case '+': push(wrap(bits(x) + bits(y))); break;
      case '-': push(wrap(bits(x) - bits(y))); break;
      case '*': push(wrap(bits(x) * bits(y))); break;
      case '/': push(divide(x, y, false)); break;
      case 'm': push(divide(x, y, true)); break;
      case '&': push(x & y); break;
      case '|': push(x | y); break;
      case '^': push(x ^ y); break;
      case '=': push(x == y); break;
      case '<': push(x < y); break;
      case '>': push(x > y); break;
      case 'A': push(x != 0 && y != 0); break;
      default: push(x != 0 || y != 0); break;  // 'O'
    }
  }

  // From a false %t to just past its %e, or from an %e to just past its %;, passing over
  // nested %? ... %; whole.
  void skip_branch(bool stop_at_else) {
    int level = 0;
    while (!reader_.done()) {
      if (!reader_.at_operation()) {
        reader_.literal();
        continue;
      }
      const char op = reader_.operation().op;
      if (op == '?') {
        ++level;
      } else if (op == ';') {
        if (level == 0) return;
        --level;
      } else if (op == 'e' && stop_at_else && level == 0) {
        return;
      }
    }
  }

  void apply(const Operation& operation) {
    switch (operation.op) {
      case '%': out_ += '%'; break;
      case 'd':
      case 'o':
      case 'x':
      case 'X': print(operation); break;
      // A NUL would end the string for whoever writes it; the library sends 0200 instead.
      case 'c': {
        const auto c = static_cast<char>(pop());
        out_ += c == '\0' ? '\200' : c;
        break;
      }
      case 'p':
        if (operation.operand >= '1' && operation.operand <= '9') {
          push(params_[static_cast<std::size_t>(operation.operand - '1')]);
        }
        break;
      case 'P':
        if (std::int32_t* slot = variable(operation.operand)) *slot = pop();
        break;
      case 'g':
        if (const std::int32_t* slot = variable(operation.operand)) push(*slot);
        break;
      case '\'': push(static_cast<unsigned char>(operation.operand)); break;
      case '{': push(wrap(operation.number)); break;
      case '+': case '-': case '*': case '/': case 'm': case '&': case '|': case '^':
      case '=': case '<': case '>': case 'A': case 'O': binary(operation.op); break;
      case '!': push(pop() == 0); break;
      case '~': push(~pop()); break;
      case 'i':
        params_[0] = wrap(bits(params_[0]) + 1);
        params_[1] = wrap(bits(params_[1]) + 1);
        break;
      case 't':
        if (pop() == 0) skip_branch(true);
        break;
      case 'e': skip_branch(false); break;
      default: break;  // %?, %; and what means nothing, as the library ignores it
    }
  }

  Reader reader_;
  std::array<std::int32_t, 9> params_{};
  std::array<std::int32_t, 26> dynamic_{};
  std::array<std::int32_t, 26> static_{};
  std::vector<std::int32_t> stack_;
  std::string out_;
};

// The length of the delay ("$<5>", "$<1.5*>", "$<20/>") that starts at `at`; 0 when none
// does. A delay asks whoever writes the string to wait that many milliseconds; it is no text
// for the terminal.
std::size_t delay_length(std::string_view text, std::size_t at) {
  if (text.substr(at, 2) != "$<") return 0;
  std::size_t end = at + 2;
  const auto skip_digits = [&] {
    while (end < text.size() && is_digit(text[end])) ++end;
  };
  skip_digits();
  if (end < text.size() && text[end] == '.') {
    ++end;
    skip_digits();
  }
  if (end == at + 2) return 0;
  while (end < text.size() && (text[end] == '*' || text[end] == '/')) ++end;
  if (end >= text.size() || text[end] != '>') return 0;
  return end + 1 - at;
}

std::string without_delays(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t length = delay_length(text, at)) {
      at += length;
    } else {
      out += text[at++];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> expand_terminfo(std::string_view format, std::span<const int> params) {
  // Capability strings are C strings: nothing after a NUL belongs to them.
  format = format.substr(0, format.find('\0'));
  if (takes_a_string(format)) return std::nullopt;
  return without_delays(Expansion(format, params).run());
}

}  // namespace skorrel::platform
