#include <windows.h>

#include <array>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/terminal_info.h"

namespace skorrel::platform {
namespace {

// Runs terminfo's parameter language for numeric parameters: the stack machine of
// terminfo(5), without the string operations (%s, %l), for which nothing is returned.
class Expander {
 public:
  Expander(std::string_view format, std::span<const int> params) : format_(format) {
    for (std::size_t i = 0; i < params.size() && i < params_.size(); ++i) params_[i] = params[i];
  }

  std::optional<std::string> run() {
    while (at_ < format_.size()) {
      const char c = format_[at_++];
      if (c != '%') {
        out_ += c;
        continue;
      }
      if (at_ >= format_.size() || !step(format_[at_++])) return std::nullopt;
    }
    return out_;
  }

 private:
  int pop() {
    if (stack_.empty()) return 0;
    const int value = stack_.back();
    stack_.pop_back();
    return value;
  }
  void push(int value) { stack_.push_back(value); }

  static bool is_binary(char op) { return std::string_view("+-*/m&|^=><AO").find(op) != std::string_view::npos; }

  // Two's complement wrap-around, as the terminfo library's int arithmetic gives in practice;
  // signed overflow itself would be undefined.
  static int wrapped(unsigned value) { return static_cast<int>(value); }

  // False for the smallest int over -1, which traps in the terminfo library (and here): such
  // a string is refused, as on systems with that library.
  bool binary(char op) {
    const int b = pop();
    const int a = pop();
    const auto ua = static_cast<unsigned>(a);
    const auto ub = static_cast<unsigned>(b);
    if ((op == '/' || op == 'm') && b == -1 && a == std::numeric_limits<int>::min()) return false;
    switch (op) {
      case '+': push(wrapped(ua + ub)); break;
      case '-': push(wrapped(ua - ub)); break;
      case '*': push(wrapped(ua * ub)); break;
      case '/': push(b == 0 ? 0 : a / b); break;
      case 'm': push(b == 0 ? 0 : a % b); break;
      case '&': push(a & b); break;
      case '|': push(a | b); break;
      case '^': push(a ^ b); break;
      case '=': push(a == b); break;
      case '>': push(a > b); break;
      case '<': push(a < b); break;
      case 'A': push(a != 0 && b != 0); break;
      default: push(a != 0 || b != 0); break;  // 'O'
    }
    return true;
  }

  // Skips ahead to the %e or %; that belongs to the current level; with `else_too` false only
  // to the %;.
  void skip_branch(bool else_too) {
    int depth = 0;
    while (at_ < format_.size()) {
      if (format_[at_] != '%' || at_ + 1 >= format_.size()) {
        ++at_;
        continue;
      }
      const char op = format_[at_ + 1];
      at_ += 2;
      if (op == '?') {
        ++depth;
      } else if (op == ';') {
        if (depth == 0) return;
        --depth;
      } else if (op == 'e' && depth == 0 && else_too) {
        return;
      }
    }
  }

  // %[[:]flags][width[.precision]][doxX]: `first` is the character after the '%'.
  bool printf_form(char first) {
    std::string directive = "%";
    --at_;
    if (first == ':') ++at_;
    while (at_ < format_.size() && std::string_view("-+# ").find(format_[at_]) != std::string_view::npos) {
      directive += format_[at_++];
    }
    while (at_ < format_.size() && ((format_[at_] >= '0' && format_[at_] <= '9') || format_[at_] == '.')) {
      directive += format_[at_++];
    }
    if (at_ >= format_.size()) return false;
    const char conversion = format_[at_++];
    if (std::string_view("doxX").find(conversion) == std::string_view::npos) return false;
    directive += conversion;
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, directive.c_str(), pop());
    if (length < 0) return false;
    out_.append(buffer, static_cast<std::size_t>(length) < sizeof buffer ? static_cast<std::size_t>(length)
                                                                         : sizeof buffer - 1);
    return true;
  }

  bool step(char op) {
    switch (op) {
      case '%': out_ += '%'; return true;
      case 'c': out_ += static_cast<char>(pop()); return true;
      case 'p':
        if (at_ >= format_.size() || format_[at_] < '1' || format_[at_] > '9') return false;
        push(params_[static_cast<std::size_t>(format_[at_++] - '1')]);
        return true;
      case 'P':
      case 'g': {
        if (at_ >= format_.size()) return false;
        const char name = format_[at_++];
        int* slot = nullptr;
        if (name >= 'a' && name <= 'z') slot = &static_vars_[static_cast<std::size_t>(name - 'a')];
        if (name >= 'A' && name <= 'Z') slot = &dynamic_vars_[static_cast<std::size_t>(name - 'A')];
        if (slot == nullptr) return false;
        if (op == 'P') {
          *slot = pop();
        } else {
          push(*slot);
        }
        return true;
      }
      case '\'':
        if (at_ + 1 >= format_.size() || format_[at_ + 1] != '\'') return false;
        push(static_cast<unsigned char>(format_[at_]));
        at_ += 2;
        return true;
      case '{': {
        unsigned value = 0;
        while (at_ < format_.size() && format_[at_] >= '0' && format_[at_] <= '9') {
          value = value * 10 + static_cast<unsigned>(format_[at_++] - '0');
        }
        if (at_ >= format_.size() || format_[at_] != '}') return false;
        ++at_;
        push(wrapped(value));
        return true;
      }
      case '!': push(pop() == 0); return true;
      case '~': push(~pop()); return true;
      case 'i':
        params_[0] = wrapped(static_cast<unsigned>(params_[0]) + 1);
        params_[1] = wrapped(static_cast<unsigned>(params_[1]) + 1);
        return true;
      case '?': return true;
      case 't':
        if (pop() == 0) skip_branch(true);
        return true;
      case 'e': skip_branch(false); return true;
      case ';': return true;
      case 's':
      case 'l': return false;  // string parameters: not ours to expand
      default:
        if (!is_binary(op)) return printf_form(op);
        return binary(op);
    }
  }

  std::string_view format_;
  std::size_t at_ = 0;
  std::array<int, 9> params_{};
  std::array<int, 26> static_vars_{};
  std::array<int, 26> dynamic_vars_{};
  std::vector<int> stack_;
  std::string out_;
};

}  // namespace

// Windows keeps no compiled terminfo descriptions; a terminal there is described by the
// built-in description (mintty) or is the console.
std::optional<TerminfoDescription> load_terminfo(std::string_view) { return std::nullopt; }

std::optional<std::string> expand_terminfo(std::string_view format, std::span<const int> params) {
  return Expander(format, params).run();
}

bool has_console_attributes() { return true; }

std::optional<std::uint16_t> console_attributes() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  return static_cast<std::uint16_t>(info.wAttributes & 0xFF);
}

void set_console_attributes(std::uint16_t attributes) {
  // Not a console (a pipe, a file): the call fails and the text goes on uncoloured.
  ::SetConsoleTextAttribute(::GetStdHandle(STD_OUTPUT_HANDLE), attributes);
}

}  // namespace skorrel::platform
