/*
 * Tokenizes and parses cst files. read() loads and checks the 16-byte header, picks a Shift_JIS or
 * UTF-8 text stream from its encoding field, then pulls tokens through the virtual readToken() and
 * hands each one to feed(). readTokenWith() builds tokens character by character from nextChar().
 * nextChar() serves a pushed-back character first, then the current line, then a synthetic line
 * end before the next line is read. feed() is a four-state machine that turns tokens into
 * beginSection, endSection and receiveText calls, with m_sections holding the names of open
 * sections. m_kind, set by the tokenizer, tells feed() whether a one-character token is real
 * punctuation or quoted text.
 */
#include "tovy/TovCstReader.h"

namespace tovy {
namespace {

// Any byte outside space, letters, digits, '-' and '_' is stored as 0.
uint8_t codeChar(unsigned char c) {
    bool ok = c == ' ' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '-' || c == '_';
    return ok ? c : 0;
}

// Packs the bytes with the first one in the lowest byte, as cstCode() does: 'a','b','c','d' gives
// 0x64636261.
uint32_t code(const unsigned char* p) {
    return uint32_t(codeChar(p[0])) | uint32_t(codeChar(p[1])) << 8 |
           uint32_t(codeChar(p[2])) << 16 | uint32_t(codeChar(p[3])) << 24;
}

// Two bytes as a decimal number, without checking that they are digits.
uint16_t twoDigits(const unsigned char* p) {
    // '0','3' gives 3; for a byte that is not a digit the arithmetic still runs, so "1A" gives
    // 10*1 + 17 = 27.
    return uint16_t(10 * (p[0] - 48) + (p[1] - 48));
}

bool isPunctuation(int c) {
    return c == '{' || c == '}' || c == '=' || c == ';' || c == ',';
}

}  // namespace

// Bytes 0-3 hold the type code, 4-5 the major version, 6-7 the minor version, 8-11 the format code
// and 12-13 the encoding; bytes 14-15 are not read.
TovCstHeader parseCstHeader(const unsigned char (&bytes)[16]) {
    TovCstHeader h;
    h.type = code(bytes);
    h.majorVersion = twoDigits(bytes + 4);
    h.minorVersion = twoDigits(bytes + 6);
    h.format = code(bytes + 8);
    h.encoding = twoDigits(bytes + 12);
    return h;
}

bool TovCstReader::read(ITovInputStream& input) {
    m_brokenQuote = false;
    unsigned char raw[16];
    size_t got = 0;
    // A stream may return fewer bytes than asked for, so the header is gathered in a loop until 16
    // bytes arrive or a read returns nothing.
    while (got < sizeof(raw)) {
        size_t n = input.read(raw + got, sizeof(raw) - got);
        if (n == 0) break;
        got += n;
    }
    if (got < sizeof(raw)) return false;

    m_header = parseCstHeader(raw);
    if (!checkHeader(m_header)) return false;

    TovInputSjisTextStream sjis;
    TovInputUtf8TextStream utf8;
    ITovInputTextStream* text = nullptr;
    // The text streams are locals: they live only for this read() and are detached before it
    // returns.
    if (m_header.encoding == kCstEncodingAnsi)
        text = &sjis;
    else if (m_header.encoding == kCstEncodingUtf8)
        text = &utf8;
    else
        return false;
    text->attach(&input);

    // Resets all tokenizer and parser state so that nothing is left over from an earlier read().
    m_sections.clear();
    m_line.clear();
    m_pos = 0;
    m_lineOpen = false;
    m_pushed = -1;
    m_end = false;
    m_state = State::Item;
    m_name.clear();
    m_argument.clear();
    m_key.clear();
    m_values.clear();
    m_nesting = 0;

    // The line end that follows the header is an empty line for the tokenizer.
    while (!m_end) {
        // Reset before each token so that a readToken() override which does not go through
        // readTokenWith() leaves the kind Unknown, and is() then matches punctuation by its text.
        m_kind = TokenKind::Unknown;
        std::wstring token = readToken(*text);
        // An empty token at the end of data is not fed; a nonempty word cut off by the end still
        // is.
        if (m_end && token.empty()) break;
        feed(token);
    }
    text->detach();
    if (m_brokenQuote) return false;
    // Succeeds only when the underlying stream reached its end; after a read error its state is
    // Bad, and read() fails even though every token was fed.
    return (input.state() & kStateEof) != 0;
}

int TovCstReader::nextChar(ITovInputTextStream& stream) {
    // A punctuation character that ended the previous word comes back first.
    if (m_pushed >= 0) {
        int c = m_pushed;
        m_pushed = -1;
        return c;
    }
    if (m_pos < m_line.size()) return int(m_line[m_pos++]);
    // After the last character of a line, one '\n' is returned before the next line is read, so a
    // token never runs across lines.
    if (m_lineOpen) {
        m_lineOpen = false;
        return '\n';
    }
    for (;;) {
        // Any state other than good (end of data or an error) ends the body.
        if (stream.state() != kStateGood) {
            m_end = true;
            return -1;
        }
        stream.readLine(m_line);
        // An empty line produces no '\n' at all; it is skipped.
        if (m_line.empty()) continue;
        m_pos = 0;
        m_lineOpen = true;
        return int(m_line[m_pos++]);
    }
}

std::wstring TovCstReader::readEscapedToken(ITovInputTextStream& stream) {
    return readTokenWith(stream, true);
}

std::wstring TovCstReader::readPlainToken(ITovInputTextStream& stream) {
    return readTokenWith(stream, false);
}

std::wstring TovCstReader::readTokenWith(ITovInputTextStream& stream, bool escapes) {
    m_kind = TokenKind::Word;
    std::wstring token;
    bool comment = false;
    bool quotes = false;
    bool escaped = false;
    for (;;) {
        int c = nextChar(stream);
        // End of data returns the word gathered so far. Quotes cannot be open here, because every
        // line is followed by a '\n', which is handled below.
        if (c < 0) return token;
        if (c == '\n' && quotes) {
            // A value never spans lines: taking the part before the break would name
            // another file or folder. Nothing after it is read.
            m_brokenQuote = true;
            // m_end stops the loop in read(), and the empty token is not fed.
            m_end = true;
            return {};
        }
        if (c == '\n') {
            // A comment ends at the line end; nothing from it is kept.
            if (comment) {
                token.clear();
                comment = false;
            } else if (!token.empty()) {
                return token;
            }
            continue;
        }
        if (comment) continue;
        // Inside quotes only an unescaped '"' ends the token. Spaces and punctuation are kept, and
        // m_kind stays Word, so feed() takes a quoted "}" as a value.
        if (quotes) {
            if (escaped) {
                token.push_back(wchar_t(c));
                escaped = false;
            } else if (c == '"') {
                return token;
            } else if (escapes && c == '\\') {
                escaped = true;
            } else {
                token.push_back(wchar_t(c));
            }
            continue;
        }
        // Outside quotes, a backslash before any other character is dropped: a\x reads as ax.
        if (escaped) {
            escaped = false;
            if (c == '"' || c == '\\') {
                token.push_back(wchar_t(c));
                continue;
            }
            // Any other character keeps its usual meaning below.
        } else if (c == '"') {
            quotes = true;
            continue;
        } else if (escapes && c == '\\') {
            escaped = true;
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (!token.empty()) return token;
            continue;
        }
        if (isPunctuation(c)) {
            if (token.empty()) {
                m_kind = TokenKind::Punctuation;
                return std::wstring(1, wchar_t(c));
            }
            // Punctuation right after a word ends that word and is pushed back, so "a;" gives "a"
            // and then ";".
            m_pushed = c;
            return token;
        }
        token.push_back(wchar_t(c));
        // Only a token that is exactly "//" starts a comment. "a//b" stays one word, while "//"
        // after a space starts a comment.
        if (token == L"//") {
            token.clear();
            comment = true;
        }
    }
}

// Word tokens never count as punctuation; Unknown ones, from an overriding readToken(), are
// matched by their text.
bool TovCstReader::is(const std::wstring& token, wchar_t punctuation) const {
    if (m_kind == TokenKind::Word) return false;
    return token.size() == 1 && token[0] == punctuation;
}

void TovCstReader::closeSection() {
    // A "}" with no open section is ignored.
    if (m_sections.empty()) return;
    // The name is moved out before the pop, so endSection() runs after the stack already shows the
    // section as closed.
    std::wstring name = std::move(m_sections.back());
    m_sections.pop_back();
    endSection(name);
}

void TovCstReader::feed(const std::wstring& token) {
    switch (m_state) {
        // In Item, every token other than '}' becomes a name, including ';', ',' and '='.
        case State::Item:
            if (is(token, L'}')) {
                closeSection();
            } else {
                m_name = token;
                m_argument.clear();
                m_state = State::Named;
            }
            break;
        case State::Named:
            if (is(token, L'{')) {
                m_sections.push_back(m_name);
                // The name is pushed before beginSection() and popped on refusal, so a refused
                // section never reaches endSection().
                if (!beginSection(m_name, m_argument)) {
                    m_sections.pop_back();
                    m_nesting = 0;
                    // m_nesting counts inner braces, so only the '}' matching the refused section
                    // returns the machine to Item.
                    m_state = State::Skipping;
                } else {
                    m_key.clear();
                    m_values.clear();
                    m_state = State::Item;
                }
            } else if (is(token, L'}')) {
                // "name }" drops the pending name and closes the current section.
                m_name.clear();
                closeSection();
                m_state = State::Item;
            } else if (is(token, L'=')) {
                m_key = m_name;
                m_values.clear();
                m_state = State::Values;
            } else {
                // Each further word replaces the argument, so "a b c {" begins section a with
                // argument c.
                m_argument = token;
            }
            break;
        case State::Values:
            // "k = ;" delivers k with no values.
            if (is(token, L';')) {
                receiveText(m_key, m_values);
                m_key.clear();
                m_values.clear();
                m_state = State::Item;
            } else if (is(token, L'}')) {
                // A last statement without ';' before '}' is delivered only when it has both a key
                // and at least one value.
                if (!m_key.empty() && !m_values.empty()) receiveText(m_key, m_values);
                m_key.clear();
                m_values.clear();
                closeSection();
                m_state = State::Item;
            } else if (!is(token, L',')) {
                m_values.push_back(token);
            }
            break;
        case State::Skipping:
            // All statements and words inside a skipped section are ignored.
            if (is(token, L'{')) {
                ++m_nesting;
            } else if (is(token, L'}')) {
                if (m_nesting == 0)
                    m_state = State::Item;
                else
                    --m_nesting;
            }
            break;
    }
}

}  // namespace tovy
