#include "platform/detail/terminfo_guard.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace skorrel::platform::detail {
namespace {

// A value on the library's stack; nothing when it cannot be known here.
using Value = std::optional<std::int32_t>;

constexpr std::size_t STACK_SIZE = 20;  // the library drops pushes beyond this
constexpr std::int32_t SMALLEST = std::numeric_limits<std::int32_t>::min();

// The library's int arithmetic, which wraps on this platform.
std::int32_t wrap(std::uint32_t value) { return static_cast<std::int32_t>(value); }
std::uint32_t bits(std::int32_t value) { return static_cast<std::uint32_t>(value); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Past the flags, width and precision of a printf-like conversion ("%:-10.3d") that start
// at `at`, as the library skips them: a ':' anywhere among them, a '-' only after a ':'.
std::size_t skip_printf_flags(std::string_view format, std::size_t at) {
  bool colon = false;
  for (; at < format.size(); ++at) {
    const char c = format[at];
    if (c == ':') {
      colon = true;
    } else if (!(c == '#' || c == ' ' || c == '.' || is_digit(c) || (colon && c == '-'))) {
      break;
    }
  }
  return at;
}

// Calls `visit(op, rest)` for each conversion, walking the string once from start to end
// as the library does when it counts the parameters (unlike the expansion, which follows
// the conditionals): `op` is the conversion's character, `rest` what follows it. Stops at
// the first visit that returns true and returns true then.
template <class Visit>
bool any_conversion(std::string_view format, Visit visit) {
  for (std::size_t at = 0; at < format.size(); ++at) {
    if (format[at] != '%') continue;
    at = skip_printf_flags(format, at + 1);
    if (at >= format.size()) return false;
    const char op = format[at];
    if (visit(op, format.substr(at + 1))) return true;
    // What an operator takes with it is no conversion: the character of %p, %P and %g, the
    // quoted character of %'c', the digits and the closing brace of %{nn}.
    if (op == 'p' || op == 'P' || op == 'g') {
      ++at;
    } else if (op == '\'') {
      at += 2;
    } else if (op == '{') {
      while (at + 1 < format.size() && is_digit(format[at + 1])) ++at;
      ++at;
    }
  }
  return false;
}

class Expansion {
 public:
  Expansion(std::string_view format, std::span<const int> params) : format_(format) {
    for (std::size_t i = 0; i < params.size() && i < params_.size(); ++i) params_[i] = params[i];
  }

  bool may_trap() {
    // The library's termcap habit: a string that names no parameter (%p1 to %p9) finds them
    // all on the stack, the first on top. It stacks only as many as the string seems to
    // use, and the rest read as 0 from the empty stack, so a parameter other than 0 is
    // unknown there.
    if (!names_a_parameter()) {
      for (std::size_t i = params_.size(); i-- > 0;) push(params_[i] == 0 ? params_[i] : std::nullopt);
    }
    for (at_ = 0; at_ < format_.size(); ++at_) {
      if (format_[at_] != '%') continue;
      at_ = skip_printf_flags(format_, at_ + 1);
      if (at_ >= format_.size()) return false;
      if (const std::optional<bool> verdict = step(format_[at_])) return *verdict;
    }
    return false;
  }

 private:
  // Whether the string reads a parameter by name, %p1 to %p9.
  bool names_a_parameter() const {
    return any_conversion(format_, [](char op, std::string_view rest) {
      return op == 'p' && !rest.empty() && rest.front() >= '1' && rest.front() <= '9';
    });
  }

  // One operation; a verdict when the answer is known before the end.
  std::optional<bool> step(char op) {
    switch (op) {
      case 'd': case 'o': case 'x': case 'X': case 'c': case 's': pop(); break;
      case 'l':
        pop();
        push(std::nullopt);
        break;
      case 'p':
        if (++at_ < format_.size() && format_[at_] >= '1' && format_[at_] <= '9') {
          push(params_[static_cast<std::size_t>(format_[at_] - '1')]);
        }
        break;
      case 'P':
        if (++at_ < format_.size() && is_variable(format_[at_])) set_variable(format_[at_], pop());
        break;
      case 'g':
        if (++at_ < format_.size() && is_variable(format_[at_])) push(variable(format_[at_]));
        break;
      case '\'':
        if (++at_ < format_.size()) push(static_cast<unsigned char>(format_[at_]));
        ++at_;  // the closing quote
        break;
      case '{': {
        std::uint32_t number = 0;
        while (at_ + 1 < format_.size() && is_digit(format_[at_ + 1])) {
          number = number * 10 + static_cast<std::uint32_t>(format_[++at_] - '0');
        }
        ++at_;  // the closing brace
        push(wrap(number));
        break;
      }
      case '+': binary([](std::int32_t x, std::int32_t y) { return wrap(bits(x) + bits(y)); }); break;
      case '-': binary([](std::int32_t x, std::int32_t y) { return wrap(bits(x) - bits(y)); }); break;
      case '*': binary([](std::int32_t x, std::int32_t y) { return wrap(bits(x) * bits(y)); }); break;
      case '&': binary([](std::int32_t x, std::int32_t y) { return x & y; }); break;
      case '|': binary([](std::int32_t x, std::int32_t y) { return x | y; }); break;
      case '^': binary([](std::int32_t x, std::int32_t y) { return x ^ y; }); break;
      case '=': binary([](std::int32_t x, std::int32_t y) { return std::int32_t{x == y}; }); break;
      case '<': binary([](std::int32_t x, std::int32_t y) { return std::int32_t{x < y}; }); break;
      case '>': binary([](std::int32_t x, std::int32_t y) { return std::int32_t{x > y}; }); break;
      case 'A': binary([](std::int32_t x, std::int32_t y) { return std::int32_t{x != 0 && y != 0}; }); break;
      case 'O': binary([](std::int32_t x, std::int32_t y) { return std::int32_t{x != 0 || y != 0}; }); break;
      case '!': unary([](std::int32_t x) { return std::int32_t{x == 0}; }); break;
      case '~': unary([](std::int32_t x) { return ~x; }); break;
      case '/':
      case 'm': {
        const Value y = pop();
        const Value x = pop();
        // The one quotient that traps; unknown operands may be it.
        if ((!x || *x == SMALLEST) && (!y || *y == -1)) return true;
        if (!x || !y) {
          push(std::nullopt);
        } else if (*y == 0) {
          push(0);  // the library's answer to a division by zero
        } else {
          push(op == '/' ? *x / *y : *x % *y);
        }
        break;
      }
      case 'i':
        params_[0] = params_[0] ? Value(wrap(bits(*params_[0]) + 1)) : std::nullopt;
        params_[1] = params_[1] ? Value(wrap(bits(*params_[1]) + 1)) : std::nullopt;
        break;
      case 't': {
        const Value condition = pop();
        // A branch that cannot be told: any division from here on may be reached.
        if (!condition) return format_.find_first_of("/m", at_) != std::string_view::npos;
        if (*condition == 0) skip_to_branch_end(true);
        break;
      }
      case 'e': skip_to_branch_end(false); break;
      default: break;  // %%, %?, %; and what the library ignores
    }
    return std::nullopt;
  }

  // From a false %t to just after its %e, or from an %e to its %;, as the library scans:
  // nested %? ... %; are passed over.
  void skip_to_branch_end(bool stop_at_else) {
    int level = 0;
    for (++at_; at_ < format_.size(); ++at_) {
      if (format_[at_] != '%') continue;
      if (++at_ >= format_.size()) return;
      const char c = format_[at_];
      if (c == '?') {
        ++level;
      } else if (c == ';') {
        if (level == 0) return;
        --level;
      } else if (c == 'e' && stop_at_else && level == 0) {
        return;
      }
    }
  }

  template <class Op>
  void binary(Op op) {
    const Value y = pop();
    const Value x = pop();
    push(x && y ? Value(op(*x, *y)) : std::nullopt);
  }

  template <class Op>
  void unary(Op op) {
    const Value x = pop();
    push(x ? Value(op(*x)) : std::nullopt);
  }

  void push(Value value) {
    if (stack_.size() < STACK_SIZE) stack_.push_back(value);
  }

  // An empty stack gives 0.
  Value pop() {
    if (stack_.empty()) return 0;
    const Value value = stack_.back();
    stack_.pop_back();
    return value;
  }

  static bool is_variable(char name) { return (name >= 'a' && name <= 'z') || (name >= 'A' && name <= 'Z'); }

  // Static variables (A-Z) keep what any earlier expansion left, so they are never known
  // here; dynamic ones (a-z) are known once this expansion has set them.
  void set_variable(char name, Value value) {
    if (name >= 'a' && name <= 'z') dynamic_[static_cast<std::size_t>(name - 'a')] = value;
  }

  Value variable(char name) const {
    if (name >= 'a' && name <= 'z') return dynamic_[static_cast<std::size_t>(name - 'a')];
    return std::nullopt;
  }

  std::string_view format_;
  std::size_t at_ = 0;
  std::array<Value, 9> params_{0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::array<Value, 26> dynamic_{};
  std::vector<Value> stack_;
};

// The library is handed a C string: it reads only up to the first NUL.
std::string_view as_library_reads(std::string_view format) { return format.substr(0, format.find('\0')); }

}  // namespace

bool terminfo_reads_string(std::string_view format) {
  return any_conversion(as_library_reads(format), [](char op, std::string_view) { return op == 's' || op == 'l'; });
}

bool terminfo_division_may_trap(std::string_view format, std::span<const int> params) {
  return Expansion(as_library_reads(format), params).may_trap();
}

}  // namespace skorrel::platform::detail
