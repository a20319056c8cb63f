/*
 * Walks a TOML text once, left to right, noting the line each statement begins on, its key and
 * whether its array stays open to the end. Scanner's methods share one position and one line
 * count, and each starts where the last stopped: blanks, then key, then value. Nothing here
 * rejects bad TOML; the list only helps to place a fault, which StatementAt does by line.
 */
#include "tools/flash/cli/config_statements.h"

namespace {

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    std::vector<ConfigStatement> Statements() {
        std::vector<ConfigStatement> statements;
        while (SkipBlank()) {
            ConfigStatement statement;
            statement.line = line_;
            if (text_[at_] == '[') {
                SkipToLineEnd(); // a table header
            } else {
                statement.key = Key();
                if (More() && text_[at_] == '=') {
                    ++at_;
                    statement.unclosed = Value();
                }
            }
            statements.push_back(statement);
        }
        return statements;
    }

private:
    bool More() const { return at_ < text_.size(); }

    // Past blanks, line ends and comments; false at the end.
    bool SkipBlank() {
        while (More()) {
            const char c = text_[at_];
            if (c == '#')
                SkipToLineEnd();
            else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                Step();
            else
                return true;
        }
        return false;
    }

    void SkipToLineEnd() {
        while (More() && text_[at_] != '\n')
            ++at_;
    }

    // Line ends are counted here alone, so whatever may be a newline must be passed with Step; a
    // bare advance of at_ is for characters known to be something else.
    void Step() {
        line_ += text_[at_] == '\n';
        ++at_;
    }

    // From a quote past the string it opens: basic or literal, on one line or several.
    void SkipString() {
        const char quote = text_[at_];
        // Three quotes in a row open a string that may span lines; an empty string followed by a
        // comma has only two, so it closes at the second.
        const std::string_view close = text_.substr(at_, 3) == std::string(3, quote)
                                           ? text_.substr(at_, 3)
                                           : text_.substr(at_, 1);
        at_ += close.size();
        while (More()) {
            if (text_.substr(at_, close.size()) == close) {
                at_ += close.size();
                return;
            }
            if (text_[at_] == '\n' && close.size() == 1)
                return; // never closed on its line: toml++ says so
            // In a basic string a backslash takes the next character with it, so an escaped quote
            // does not close it; in a literal string a backslash is plain text.
            if (text_[at_] == '\\' && quote == '"' && at_ + 1 < text_.size())
                Step();
            Step();
        }
    }

    // The key, up to its `=` on the line, trimmed.
    std::string Key() {
        const size_t start = at_;
        while (More() && text_[at_] != '=' && text_[at_] != '\n') {
            // A quoted part is passed whole, so an = inside it does not end the key.
            if (text_[at_] == '"' || text_[at_] == '\'')
                SkipString();
            else
                ++at_;
        }
        std::string_view key = text_.substr(start, at_ - start);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t' || key.back() == '\r'))
            key.remove_suffix(1);
        return std::string(key);
    }

    // The value, to the end of the line on which its brackets close; true when they never do
    // and it began as an array.
    bool Value() {
        int depth = 0;
        bool array = false, first = true;
        while (More()) {
            const char c = text_[at_];
            if (c == '\n' && depth == 0)
                break;
            if (c == '#') {
                SkipToLineEnd();
                continue;
            }
            if (c == '"' || c == '\'') {
                SkipString();
                first = false;
                continue;
            }
            if (c == '[' || c == '{') {
                // Only a [ that is the value's first non-blank character makes it an array, so an
                // unclosed inline table is not reported, even with an array inside.
                array = array || (first && c == '[');
                ++depth;
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
            first = first && (c == ' ' || c == '\t');
            Step();
        }
        return array && depth > 0;
    }

    std::string_view text_;
    size_t at_ = 0;
    int line_ = 1;
};

} // namespace

std::vector<ConfigStatement> ConfigStatements(std::string_view text) {
    return Scanner(text).Statements();
}

const ConfigStatement *StatementAt(const std::vector<ConfigStatement> &statements, int line) {
    const ConfigStatement *at = nullptr;
    for (const ConfigStatement &statement : statements)
        if (statement.line <= line)
            at = &statement;
    return at;
}
