/*
 * Turns the text of an environment file into a map of names to values. readEnvFile checks the
 * file's mode, loads it whole and hands the text to parseEnvFile, which walks it once with a
 * single index and a line counter. Those two move together: whatever consumes a '\n' must also
 * count it, or later errors name the wrong line. Faults leave as UsageError, to which readEnvFile
 * adds the path.
 */
#include "server/transport/env_file.h"

#include "server/transport/command_line.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace cmpserver {

namespace {

// Line breaks count as blanks too, so code that must stop at the end of a line has to test lineEnd
// before blank, as the value loop does.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool lineEnd(char c) { return c == '\n' || c == '\r'; }

// Compares ASCII ranges instead of calling isalpha, so the locale cannot widen what passes: "_A1"
// is accepted, "1A" and the empty name are not.
bool variableName(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
              || c == '_'))
            return false;
    return true;
}

std::string trimBlanks(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

UsageError lineError(int line, const std::string& what)
{
    return UsageError("linha " + std::to_string(line) + ": " + what);
}

} // namespace

std::map<std::string, std::string> parseEnvFile(std::string_view text)
{
    std::map<std::string, std::string> vars;
    std::size_t i = 0;
    int line = 1;
    const std::size_t n = text.size();
    while (i < n) {
        // Blanks before the name, blank lines and comment lines.
        if (blank(text[i])) {
            // Comments and values stop at their '\n' without consuming it, so it is counted here.
            // A '\r' is skipped uncounted, which makes "\r\n" one line.
            if (text[i] == '\n')
                ++line;
            ++i;
            continue;
        }
        if (text[i] == '#' || text[i] == ';') {
            // A comment ends at its line's end; a backslash before it continues it no more.
            while (i < n && text[i] != '\n')
                ++i;
            continue;
        }
        const int keyLine = line;
        std::string key;
        // The first '=' ends the name: "A=b=c" gives the name A and the value "b=c".
        while (i < n && text[i] != '=' && !lineEnd(text[i]))
            key += text[i++];
        if (i >= n || text[i] != '=')
            throw lineError(keyLine, "falta \"=\": cada linha é NOME=VALOR (ou um comentário "
                                     "começando com # ou ;)");
        ++i;
        key = trimBlanks(key);
        // variableName would refuse the blank as well; testing first gives this common slip a
        // message of its own.
        if (key.rfind("export ", 0) == 0 || key.rfind("export\t", 0) == 0)
            throw lineError(keyLine, "tire o \"export\": o systemd não o aceita e ignoraria "
                                     "a linha");
        if (!variableName(key))
            throw lineError(keyLine, "\"" + key + "\" não é um nome de variável (letras, "
                                     "dígitos e _, sem começar por dígito)");

        // The value: unquoted, '...' and "..." parts, joined, up to the end of its line.
        std::string value;
        std::size_t keepUpTo = 0; // the unquoted tail's trailing blanks are cut
        bool inValue = false;     // an unquoted part has begun
        for (;;) {
            if (i >= n || lineEnd(text[i]))
                break;
            const char c = text[i];
            // Blanks between quoted parts vanish, so 'a' 'b' gives "ab". Once an unquoted part has
            // begun, blanks and quotes are kept as ordinary characters until the line ends.
            if (!inValue && blank(c)) {
                ++i;
                continue;
            }
            if (!inValue && (c == '\'' || c == '"')) {
                const int openLine = line;
                ++i;
                bool closed = false;
                while (i < n) {
                    const char q = text[i++];
                    if (q == '\n')
                        ++line;
                    if (q == c) {
                        closed = true;
                        break;
                    }
                    // Only double quotes have escapes. The escaped character is consumed here, so
                    // \" never reaches the test for the closing quote.
                    if (c == '"' && q == '\\' && i < n) {
                        const char e = text[i++];
                        if (e == '\n') {
                            ++line; // a continued line: the newline itself goes
                        } else if (e == '"' || e == '\\' || e == '`' || e == '$') {
                            value += e;
                        } else {
                            value += '\\';
                            value += e;
                        }
                        continue;
                    }
                    value += q;
                }
                if (!closed)
                    throw lineError(openLine, std::string("as aspas ") + c
                                                  + " abertas aqui não se fecham");
                // Blanks inside quotes survive the final cut: "x " keeps its space.
                keepUpTo = value.size();
                continue;
            }
            // Unquoted: kept as written (quotes inside too), a backslash keeps what follows.
            inValue = true;
            ++i;
            // A backslash protects the next character, even a blank at the end of the line, by
            // moving keepUpTo past it; before a newline it joins the two lines.
            if (c == '\\') {
                if (i < n && text[i] == '\n') {
                    ++line;
                    ++i;
                    continue;
                }
                if (i < n)
                    value += text[i++];
                keepUpTo = value.size();
                continue;
            }
            value += c;
            if (!blank(c))
                keepUpTo = value.size();
        }
        // For A=x y followed by two blanks, value holds five characters and keepUpTo is 3, leaving
        // "x y". A= alone stores an empty value.
        value.resize(keepUpTo);
        vars[key] = value;
    }
    return vars;
}

std::map<std::string, std::string> readEnvFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw UsageError("Não foi possível ler o arquivo de ambiente: " + path);
    // Just the read bit for others is tested, so a group may read the file.
    if ((st.st_mode & S_IROTH) != 0)
        throw UsageError("O arquivo " + path + " pode ser lido por todos os usuários e guarda "
                         "segredos: restrinja-o (chmod 640 " + path + ")");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A failed open shows up on `in`. An empty file marks only `text` as failed, so it passes and
    // gives an empty map.
    if (!in && !in.eof())
        throw UsageError("Não foi possível ler o arquivo de ambiente: " + path);
    try {
        return parseEnvFile(text.str());
    } catch (const UsageError& e) {
        throw UsageError(path + ", " + e.message());
    }
}

} // namespace cmpserver
