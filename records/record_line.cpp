#include "records/record_line.h"

#include "records/record_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

enum class Kind { Text, FileSize, FileCrc16, ImageSize, BlockSize, Baud, Exit, Resends, Seconds };

struct Field {
    std::string_view name;
    Kind kind;
    std::string AttemptRecord::*text; // for Kind::Text
};

// Every field, in the order of their names: the order of the keys on a line as this tool
// writes it, so that the field after the last one found is nearly always the next.
const std::vector<Field> &Fields() {
    static const std::vector<Field> *const fields = [] {
        auto *table = new std::vector<Field>{{"file_size", Kind::FileSize, nullptr},
                                             {"file_crc16", Kind::FileCrc16, nullptr},
                                             {"image_size", Kind::ImageSize, nullptr},
                                             {"block_size", Kind::BlockSize, nullptr},
                                             {"baud", Kind::Baud, nullptr},
                                             {"exit", Kind::Exit, nullptr},
                                             {"resends", Kind::Resends, nullptr},
                                             {"seconds", Kind::Seconds, nullptr}};
        for (size_t i = 0; i < kTextFieldCount; ++i)
            table->push_back({kTextFields[i].name, Kind::Text, kTextFields[i].member});
        std::sort(table->begin(), table->end(),
                  [](const Field &a, const Field &b) { return a.name < b.name; });
        return table;
    }();
    return *fields;
}

// Whether any of the eight bytes is a quote, a backslash, below 0x20 or above 0x7F: the bytes
// a string's plain run stops at or must look at one by one. It may say so of a later byte
// wrongly, never of none.
bool AnySpecial(uint64_t bytes) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const auto zero = [&](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    return ((bytes & kHigh) | zero(bytes ^ (kOnes * '"')) | zero(bytes ^ (kOnes * '\\')) |
            ((bytes - kOnes * 0x20) & ~bytes & kHigh)) != 0;
}

// Sets every field to its empty value, keeping the texts' room for the next line.
void Clear(AttemptRecord *record) {
    for (size_t i = 0; i < kTextFieldCount; ++i)
        (record->*kTextFields[i].member).clear();
    record->file_size = record->image_size = 0;
    record->file_crc16 = record->block_size = 0;
    record->baud = 0;
    record->exit = record->resends = 0;
    record->seconds = 0;
}

// Reads one flat JSON object. Every method returns false where the line leaves the simple
// form (nested values, odd escapes, bad UTF-8, a number a field cannot take): the general
// parser then decides.
class FlatObject {
public:
    explicit FlatObject(std::string_view line)
        : at_(line.data()), end_(line.data() + line.size()) {}

    bool Read(AttemptRecord *record) {
        Skip();
        if (!Take('{'))
            return false;
        Skip();
        if (Take('}'))
            return AtEnd();
        do {
            Skip();
            if (!String(&key_))
                return false;
            Skip();
            if (!Take(':'))
                return false;
            Skip();
            if (!Value(record))
                return false;
            Skip();
        } while (Take(','));
        return Take('}') && AtEnd();
    }

private:
    void Skip() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r'))
            ++at_;
    }

    bool Take(char c) {
        if (at_ < end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }

    bool Word(const char *word) {
        const size_t length = std::strlen(word);
        if (static_cast<size_t>(end_ - at_) < length || std::memcmp(at_, word, length) != 0)
            return false;
        at_ += length;
        return true;
    }

    bool AtEnd() {
        Skip();
        return at_ == end_;
    }

    // The field named `key_`: the one after the last found, else looked up.
    const Field *Find() {
        const std::vector<Field> &fields = Fields();
        if (next_ < fields.size() && fields[next_].name == key_)
            return &fields[next_++];
        const auto at = std::lower_bound(
            fields.begin(), fields.end(), key_,
            [](const Field &field, const std::string &key) { return field.name < key; });
        if (at == fields.end() || at->name != key_)
            return nullptr;
        next_ = static_cast<size_t>(at - fields.begin()) + 1;
        return &*at;
    }

    bool Value(AttemptRecord *record) {
        const Field *field = Find();
        if (!field)
            return Ignored();
        switch (field->kind) {
        case Kind::Text: {
            std::string &text = record->*field->text;
            if (!Word("null"))
                return String(&text);
            text.clear();
            return true;
        }
        case Kind::FileSize:
            return Whole(&record->file_size);
        case Kind::FileCrc16:
            return Whole(&record->file_crc16);
        case Kind::ImageSize:
            return Whole(&record->image_size);
        case Kind::BlockSize:
            return Whole(&record->block_size);
        case Kind::Baud:
            return Whole(&record->baud);
        case Kind::Exit:
            return Whole(&record->exit);
        case Kind::Resends:
            return Whole(&record->resends);
        case Kind::Seconds:
            return Seconds(&record->seconds);
        }
        return false;
    }

    // A key this tool does not know, from a newer one: passed over when it is simple.
    bool Ignored() {
        std::string text;
        return Word("null") || Word("true") || Word("false") || String(&text) || !Number().empty();
    }

    // The number's text: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?; "" when there is none.
    std::string_view Number() {
        const char *start = at_;
        Take('-');
        if (Take('0') ? at_ < end_ && *at_ >= '0' && *at_ <= '9' : !Digits())
            return {};
        if (Take('.') && !Digits())
            return {};
        if (Take('e') || Take('E')) {
            if (!Take('+'))
                Take('-');
            if (!Digits())
                return {};
        }
        return std::string_view(start, static_cast<size_t>(at_ - start));
    }

    bool Digits() {
        const char *start = at_;
        while (at_ < end_ && *at_ >= '0' && *at_ <= '9')
            ++at_;
        return at_ > start;
    }

    // A whole number in T's range; null is 0.
    template <typename T> bool Whole(T *out) {
        if (Word("null")) {
            *out = 0;
            return true;
        }
        const std::string_view text = Number();
        long long value = 0;
        if (text.empty() || text.find_first_of(".eE") != std::string_view::npos ||
            std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc() ||
            value < static_cast<long long>(std::numeric_limits<T>::min()) ||
            (value > 0 && static_cast<unsigned long long>(value) >
                              static_cast<unsigned long long>(std::numeric_limits<T>::max())))
            return false; // a fraction, or beyond the field: the general parser says which
        *out = static_cast<T>(value);
        return true;
    }

    bool Seconds(double *out) {
        if (Word("null")) {
            *out = 0;
            return true;
        }
        const std::string_view text = Number();
        return !text.empty() &&
               std::from_chars(text.data(), text.data() + text.size(), *out).ec == std::errc();
    }

    // A string's text, its escapes read; false for any the simple form does not take.
    bool String(std::string *out) {
        if (!Take('"'))
            return false;
        out->clear();
        for (;;) {
            const char *run = at_;
            uint64_t bytes;
            while (end_ - at_ >= 8 && (std::memcpy(&bytes, at_, 8), !AnySpecial(bytes)))
                at_ += 8;
            while (at_ < end_ && *at_ != '"' && *at_ != '\\' &&
                   static_cast<unsigned char>(*at_) >= 0x20)
                ++at_;
            if (!WholeUtf8(run, at_))
                return false;
            out->append(run, static_cast<size_t>(at_ - run));
            if (at_ == end_ || static_cast<unsigned char>(*at_) < 0x20)
                return false;
            if (*at_++ == '"')
                return true;
            if (at_ == end_)
                return false;
            const char escaped = *at_++;
            const char *plain = std::strchr("\"\\/bfnrt", escaped);
            if (!plain || escaped == '\0')
                return false; // \u and anything else: the general parser's
            static const char kMeaning[] = "\"\\/\b\f\n\r\t";
            out->push_back(kMeaning[plain - "\"\\/bfnrt"]);
        }
    }

    // Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
    static bool WholeUtf8(const char *from, const char *to) {
        const auto *p = reinterpret_cast<const unsigned char *>(from);
        const auto *end = reinterpret_cast<const unsigned char *>(to);
        while (p < end) {
            if (*p < 0x80) {
                ++p;
                continue;
            }
            size_t length;
            unsigned char low = 0x80, high = 0xBF;
            if (*p >= 0xC2 && *p <= 0xDF) {
                length = 2;
            } else if (*p >= 0xE0 && *p <= 0xEF) {
                length = 3;
                low = *p == 0xE0 ? 0xA0 : 0x80;
                high = *p == 0xED ? 0x9F : 0xBF;
            } else if (*p >= 0xF0 && *p <= 0xF4) {
                length = 4;
                low = *p == 0xF0 ? 0x90 : 0x80;
                high = *p == 0xF4 ? 0x8F : 0xBF;
            } else {
                return false;
            }
            if (static_cast<size_t>(end - p) < length || p[1] < low || p[1] > high)
                return false;
            for (size_t i = 2; i < length; ++i)
                if (p[i] < 0x80 || p[i] > 0xBF)
                    return false;
            p += length;
        }
        return true;
    }

    const char *at_, *end_;
    std::string key_;
    size_t next_ = 0;
};

} // namespace

bool RecordFromLine(std::string_view line, AttemptRecord *record) {
    // Read into a record of this thread's, whose texts keep their room from line to line; a
    // line that holds no record leaves *record untouched.
    thread_local AttemptRecord read;
    Clear(&read);
    if (FlatObject(line).Read(&read)) {
        if (read.attempt.empty())
            return false;
        *record = read;
        return true;
    }
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    return !object.is_discarded() && FromJson(object, record);
}
