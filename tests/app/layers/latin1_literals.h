#pragma once

// Finds Latin-1 string views built from text that is not ASCII. The sources are UTF-8, so a QLatin1String (or
// QLatin1StringView, QLatin1Char, QString::fromLatin1, "…"_L1) over Arabic holds the UTF-8 bytes read as Latin-1
// letters: it never equals the Arabic QString it is compared with and shows as mojibake. The scanner reads C++
// the way the compiler tokenises it (comments, string and character literals, raw strings), so a mention inside a
// comment or a string is not taken for code.

#include <QByteArray>
#include <QList>

namespace latin1check {

struct Fault
{
    int line = 0;
    QByteArray what;  // the name that made the literal Latin-1
};

namespace detail {

inline bool identChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

struct Lexer
{
    const QByteArray &src;
    qsizetype i = 0;
    int line = 1;

    char at(qsizetype k) const { return k < src.size() ? src[k] : '\0'; }
    void step()
    {
        if (at(i) == '\n')
            ++line;
        ++i;
    }
    // Skips white space and comments.
    void skipSpace()
    {
        while (i < src.size()) {
            const char c = at(i);
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                step();
            } else if (c == '/' && at(i + 1) == '/') {
                while (i < src.size() && at(i) != '\n')
                    step();
            } else if (c == '/' && at(i + 1) == '*') {
                i += 2;
                while (i < src.size() && !(at(i) == '*' && at(i + 1) == '/'))
                    step();
                i += 2;
            } else {
                return;
            }
        }
    }
    // At a quote (after any prefix): reads the literal, says whether it held a byte above 0x7F.
    bool readQuoted(char quote)
    {
        bool wide = false;
        step();
        while (i < src.size() && at(i) != quote && at(i) != '\n') {
            if (at(i) == '\\')
                step();
            if (static_cast<unsigned char>(at(i)) >= 0x80)
                wide = true;
            step();
        }
        step();
        return wide;
    }
    // At the R of R"delim( … )delim".
    bool readRaw()
    {
        i += 2;  // R"
        QByteArray delim;
        while (i < src.size() && at(i) != '(')
            delim += at(i++);
        const QByteArray end = ')' + delim + '"';
        bool wide = false;
        ++i;
        while (i < src.size() && src.mid(i, end.size()) != end) {
            if (static_cast<unsigned char>(at(i)) >= 0x80)
                wide = true;
            step();
        }
        i += end.size();
        return wide;
    }
    // The length of a literal's prefix at i (u8, u, U, L, with R for raw), or -1 when no literal starts here.
    qsizetype literalPrefix(bool *raw) const
    {
        for (const char *p : {"u8R\"", "uR\"", "UR\"", "LR\"", "R\"", "u8\"", "u\"", "U\"", "L\"", "\"", "u8'", "u'", "U'", "L'", "'"}) {
            const QByteArray prefix(p);
            if (src.mid(i, prefix.size()) == prefix) {
                *raw = prefix.contains('R');
                return prefix.size() - 1;
            }
        }
        return -1;
    }
    // Reads one literal at i if there is one: whether there was, whether it held non-ASCII, and its suffix.
    bool readLiteral(bool *wide, QByteArray *suffix)
    {
        bool raw = false;
        const qsizetype prefix = literalPrefix(&raw);
        if (prefix < 0)
            return false;
        i += prefix;
        if (raw) {
            --i;
            *wide = readRaw();
        } else {
            *wide = readQuoted(at(i));
        }
        suffix->clear();
        while (i < src.size() && identChar(at(i)))
            *suffix += src[i++];
        return true;
    }
};

inline bool latin1Name(const QByteArray &word)
{
    return word == "QLatin1String" || word == "QLatin1StringView" || word == "QLatin1Char" || word == "QLatin1Literal"
        || word == "fromLatin1";
}

} // namespace detail

// Every Latin-1 literal holding a character that is not ASCII, with the line it starts on.
inline QList<Fault> scan(const QByteArray &source)
{
    using namespace detail;
    QList<Fault> faults;
    Lexer lx{source};
    while (lx.i < source.size()) {
        lx.skipSpace();
        if (lx.i >= source.size())
            break;
        const int line = lx.line;
        bool wide = false;
        QByteArray suffix;
        if (!identChar(lx.at(lx.i)) || lx.literalPrefix(&wide) >= 0) {
            if (lx.readLiteral(&wide, &suffix)) {
                if (wide && (suffix == "_L1" || suffix == "_L1sv"))
                    faults.append({line, suffix});
            } else {
                lx.step();
            }
            continue;
        }
        QByteArray word;
        while (lx.i < source.size() && identChar(lx.at(lx.i)))
            word += source[lx.i++];
        if (!latin1Name(word))
            continue;
        // QLatin1String("…"), QLatin1String{"…"} or a named one: QLatin1String name("…").
        const qsizetype back = lx.i;
        const int backLine = lx.line;
        lx.skipSpace();
        if (identChar(lx.at(lx.i)) && lx.literalPrefix(&wide) < 0) {
            while (lx.i < source.size() && identChar(lx.at(lx.i)))
                ++lx.i;
            lx.skipSpace();
        }
        if (lx.at(lx.i) != '(' && lx.at(lx.i) != '{') {
            lx.i = back;
            lx.line = backLine;
            continue;
        }
        ++lx.i;
        bool anyWide = false;
        for (;;) {
            lx.skipSpace();
            bool w = false;
            if (!lx.readLiteral(&w, &suffix))
                break;
            anyWide = anyWide || w;
        }
        if (anyWide)
            faults.append({line, word});
    }
    return faults;
}

} // namespace latin1check
