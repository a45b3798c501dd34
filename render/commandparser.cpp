/*
 * Turns the option table into CLI11 options, parses one list of words with them and answers
 * questions about the result by long option name. The constructor binds each table row to the
 * entry of m_values at the same index, CLI11 fills those entries during parse, and value() finds
 * them again by the row's position. Before a parse the entries hold the table's defaults. When
 * CLI11 refuses the words, usageFault looks through what it had collected so far to word the
 * message, with nearestOption suggesting a name for an unknown option. Help text is broken into
 * lines by wrapped.
 */
#include "commandparser.h"

#include "optiontable.h"
#include "plaintext.h"

#include <algorithm>
#include <memory>

namespace {

// The option nearest to `typed`, an option nobody knows: the one it begins, else the one it
// misspells by the fewest letters left out, added, changed or swapped (case aside), if that is
// few; empty when none is near.
std::string nearestOption(const std::string &typed, const std::vector<std::string> &names)
{
    // A value typed with the option is cut off, so that "--siz=300x300" is compared as "--siz".
    // The size test below keeps a bare "--" from beginning every long option.
    const std::string word = typed.substr(0, typed.find('='));
    std::vector<std::string> begun;
    for (const std::string &name : names)
        if (word.size() > 2 && name.compare(0, word.size(), word) == 0)
            begun.push_back(name);
    // One option begun, or several that all begin with the shortest of them (--checkpoint and
    // --checkpoint-every).
    std::sort(begun.begin(), begun.end());
    // After sorting, the shortest candidate comes first if it begins the others. If the candidates
    // share no such name, the word is ambiguous and the distance decides instead.
    if (!begun.empty() && std::all_of(begun.begin(), begun.end(), [&](const std::string &name) {
            return name.compare(0, begun.front().size(), begun.front()) == 0;
        }))
        return begun.front();
    const auto distance = [](const std::string &a, const std::string &b) {
        // Damerau-Levenshtein distance, the optimal string alignment variant.
        std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
        for (std::size_t i = 0; i <= a.size(); ++i)
            d[i][0] = i;
        for (std::size_t j = 0; j <= b.size(); ++j)
            d[0][j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i)
            for (std::size_t j = 1; j <= b.size(); ++j) {
                // The cheapest of leaving out a letter of a, adding one of b, or keeping or
                // changing one. The next step takes two swapped neighbours as a single change:
                // "--szie" is 1 from "--size", not 2.
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[a.size()][b.size()];
    };
    std::string nearest;
    // A letter off in a short name, two in one of six letters or more.
    std::size_t best = std::max<std::size_t>(1, (word.size() - std::min<std::size_t>(word.size(), 2)) / 3) + 1;
    for (const std::string &name : names) {
        const std::size_t apart = distance(asciiLower(word), name);
        // Best starts one above the largest distance accepted: "--sizd" has 4 letters after the
        // dashes, so best is 2 and only a distance below 2 counts. The strict comparison leaves a
        // tie with the earlier name in the list.
        if (apart < best) {
            best = apart;
            nearest = name;
        }
    }
    return nearest;
}

// `text` broken into lines of at most `width` columns at spaces (a word longer than that stands on
// a line of its own); the line feeds it holds stay. Columns are counted in UTF-8 characters.
std::string wrapped(const std::string &text, std::size_t width)
{
    // UTF-8 continuation bytes have 10 as their top bits and are not counted, so a two-byte letter
    // takes one column.
    const auto columns = [](std::string_view part) {
        return std::size_t(std::count_if(part.begin(), part.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    std::string result;
    std::size_t start = 0;
    // The test lets start equal the size, so that an empty text, or the empty line after a final
    // line feed, still gets its turn; the break below ends the loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line(text.data() + start, end - start);
        std::size_t used = 0;
        std::size_t at = 0;
        // A line's leading spaces are kept and repeated on the lines it is broken into, which
        // holds the indented examples of the footer together. A line of spaces alone gets indent 0
        // and comes out empty.
        const std::size_t indent
            = line.find_first_not_of(' ') == std::string_view::npos ? 0 : line.find_first_not_of(' ');
        result.append(line.substr(0, indent));
        used = indent;
        at = indent;
        bool first = true;
        while (at < line.size()) {
            const std::size_t wordEnd = std::min(line.find(' ', at), line.size());
            const std::string_view word = line.substr(at, wordEnd - at);
            // Two spaces in a row give an empty word, which is skipped, so a run of spaces inside
            // a line shrinks to one.
            if (!word.empty()) {
                // The 1 is the space before the word. With width 10, "aaaa bbbb cc" reaches column
                // 9 after two words, and 9 + 1 + 2 is too many, so "cc" moves down. The first word
                // is exempt, or an overlong one would leave an empty line before it.
                if (!first && used + 1 + columns(word) > width) {
                    result += '\n';
                    result.append(indent, ' ');
                    used = indent;
                } else if (!first) {
                    result += ' ';
                    ++used;
                }
                result.append(word);
                used += columns(word);
                first = false;
            }
            at = wordEnd + 1;
        }
        if (end == text.size())
            break;
        result += '\n';
        start = end + 1;
    }
    return result;
}

// Help as GNU programs give it: within 80 columns, each option's description wrapped in the
// column beside it.
class WrappingFormatter : public CLI::Formatter
{
public:
    static constexpr std::size_t Width = 80;

    std::string make_option_desc(const CLI::Option *option) const override
    {
        // The description gets what the option names leave: with the column width of 34 set by the
        // constructor, 46 columns.
        return wrapped(CLI::Formatter::make_option_desc(option), Width - get_column_width());
    }
    std::string make_description(const CLI::App *app) const override
    {
        return wrapped(CLI::Formatter::make_description(app), Width);
    }
    std::string make_footer(const CLI::App *app) const override
    {
        return wrapped(CLI::Formatter::make_footer(app), Width);
    }
};

// What CLI11 found wrong, in the program's own words.
std::string usageFault(const CLI::App &app, const CLI::ParseError &error)
{
    // An option whose value is missing takes the next option as its value: "--points -o out.png"
    // leaves out.png over.
    for (const CLI::Option *option : app.get_options())
        for (const std::string &value : option->results())
            if (value.size() > 1 && value.front() == '-' && app.get_option_no_throw(value.substr(0, value.find('=')))) {
                // This check comes before those on the kind of error, because CLI11 complains of
                // the word left over, not of the option that swallowed its neighbour. The value
                // must name a known option, so a negative number or a lone "-" is not mistaken for
                // one.
                return "option '" + shownName(option->get_name()) + "' needs a value";
            }
    if (dynamic_cast<const CLI::ExtrasError *>(&error)) {
        const std::vector<std::string> extra = app.remaining();
        if (extra.empty())
            return "unexpected arguments";
        // Only the first leftover word is reported; those after it may be left over just because
        // of it.
        const std::string &first = extra.front();
        if (first.size() > 1 && first.front() == '-') {
            std::vector<std::string> names;
            for (const CLI::Option *option : app.get_options())
                if (option->get_name().rfind("--", 0) == 0)
                    names.push_back(option->get_name());
            const std::string nearest = nearestOption(first, names);
            return "unrecognized option '" + first + "'" + (nearest.empty() ? "" : "; did you mean " + nearest + "?");
        }
        return "unexpected argument '" + first + "'";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error)) {
        for (const CLI::Option *option : app.get_options())
            if (option->count() > 1)
                return shownName(option->get_name()) + ": given more than once";
        // "NAME: 1 required TYPE missing", and the like: an option without its value.
        const std::string text = error.what();
        // The option's name is taken from CLI11's message, up to the colon; a message of another
        // shape falls through to the general case.
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos && text.front() == '-')
            return "option '" + shownName(text.substr(0, colon)) + "' needs a value";
    }
    // Other faults keep CLI11's wording, with the first letter in lower case because the message
    // follows a prefix.
    std::string text = error.what();
    if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z')
        text.front() = char(text.front() - 'A' + 'a');
    return text;
}

} // namespace

// m_values gets its full size before any option is added, since CLI11 is handed references to its
// entries; growing it later would leave them dangling. The class is not copyable for the same
// reason.
CommandParser::CommandParser()
    : m_values(optionTable().size())
    , m_app("Draws a fractal of an iterated function system (IFS) by random iteration, without a "
            "window, into a PNG file: one of the seven fractals of zarnik1's list, or an entry "
            "of an IFS file.",
            "zarnik1-render")
{
    m_app.set_version_flag("--version", "zarnik1-render " ZARNIK_VERSION);
    m_app.formatter(helpFormatter());
    // The width is set on the formatter just installed; set before that line, it would go to the
    // one replaced.
    m_app.get_formatter()->column_width(34);
    for (std::size_t i = 0; i < optionTable().size(); ++i) {
        const OptionRow &row = optionTable()[i];
        Value &value = m_values[i];
        if (row.isFlag()) {
            m_app.add_flag(row.names, value.set, row.help)->group(row.group);
            continue;
        }
        CLI::Option *option
            = m_app.add_option(row.names, value.text, row.help)->group(row.group)->type_name(row.typeName);
        // The default must be in value.text first: capture_default_str reads the bound variable to
        // show it in the help.
        if (row.defaultText) {
            value.text = row.defaultText;
            option->capture_default_str();
        }
    }

    m_app.footer("Examples:\n"
                 "  zarnik1-render --preset fern -o fern.png\n"
                 "      the fern exactly as the window draws it after one Refresh\n"
                 "  zarnik1-render --preset tree --fit --points 100000000 --size 3000x2000 \\\n"
                 "      --shade log -o tree.png\n"
                 "  zarnik1-render --list dragons.ifs\n"
                 "  zarnik1-render --ifs dragons.ifs --name 'Heighway dragon' --points 10000000 \\\n"
                 "      --shade log --colour maps -o dragon.png\n"
                 "  zarnik1-render --ifs dragons.ifs --all --shade log --colour maps -o '%n.png'\n"
                 "      every entry of the file, each into a file named after it\n"
                 "  zarnik1-render --recipe fern.png --size 1200x940 --points 100000 \\\n"
                 "      -o fern-large.png\n"
                 "      the first example's fern drawn again, larger, from fern.png alone\n"
                 "  zarnik1-render --preset fern --fit --shade log --points 1e9 \\\n"
                 "      --size 20000x20000 --memory 1G -o poster.png\n"
                 "      a poster beyond 1 GiB of memory, drawn in bands that each run all the\n"
                 "      points; with --dry-run, what it would take, without drawing it\n"
                 "  zarnik1-render --ifs carpets.ifs --seconds 4 \\\n"
                 "      --morph 'Sierpinski triangle,Sierpinski carpet' \\\n"
                 "      --shade log --colour maps --size 640x360 -o 'frames/%05d.png'\n"
                 "      121 frames, 4 seconds at 30 a second: the triangle turns into the carpet\n"
                 "  zarnik1-render --scene unfolding.scene --shade log -o 'frames/%05d.png'\n"
                 "The IFS files of the examples are in /usr/share/doc/zarnik1-render/examples/.\n"
                 "\n"
                 "Exit status: 0 done, 1 failed while drawing or writing, 2 bad usage or input.");
}

std::shared_ptr<CLI::Formatter> helpFormatter()
{
    // Each call makes a new formatter, so a column width set on one parser's does not reach
    // another's.
    return std::make_shared<WrappingFormatter>();
}

std::optional<int> CommandParser::parse(const std::vector<std::string> &words, const std::string &context)
{
    // The pointers refer into words, which outlives the call to the parser.
    std::vector<const char *> argv;
    for (const std::string &word : words)
        argv.push_back(word.c_str());
    try {
        m_app.parse(int(argv.size()), argv.data());
    } catch (const CLI::ParseError &e) {
        // CLI11 reports a request for help or the version by throwing, just as it does an error.
        const bool answer = dynamic_cast<const CLI::CallForHelp *>(&e) || dynamic_cast<const CLI::CallForAllHelp *>(&e)
                            || dynamic_cast<const CLI::CallForVersion *>(&e);
        // Without a context the words are the user's own, and exit prints the answer and returns
        // its status. With one, a request for help is refused as bad input, because no picture can
        // come of it.
        if (answer && context.empty())
            return m_app.exit(e);
        throw RenderError(RenderError::BadInput, context + (answer ? "it asks for help" : usageFault(m_app, e)));
    }
    return std::nullopt;
}

std::vector<std::string> CommandParser::givenWords(const std::function<bool(const std::string &)> &keep) const
{
    std::vector<std::string> words;
    for (const CLI::Option *option : m_app.get_options()) {
        const std::string name = option->get_name();
        if (option->count() == 0 || !keep(name))
            continue;
        // A type size of 0 marks a flag, which takes no value and is written once, however often
        // it was given.
        if (option->get_type_size_max() == 0) {
            words.push_back(name);
            continue;
        }
        // "--name=VALUE": the value stays one word with the option, whatever it starts with.
        for (const std::string &value : option->results())
            words.push_back(name + "=" + value);
    }
    return words;
}

std::vector<std::string> CommandParser::givenNames() const
{
    std::vector<std::string> names;
    for (const CLI::Option *option : m_app.get_options())
        if (option->count() > 0)
            names.push_back(option->get_name());
    return names;
}

bool CommandParser::given(std::string_view name) const
{
    // Counts what was typed, so an option given its own default value is still given, which text()
    // alone could not tell. CLI11 throws for a name it does not know.
    return m_app.get_option(std::string(name))->count() > 0;
}

const CommandParser::Value &CommandParser::value(std::string_view name) const
{
    // The row's distance from the start of the table is its index: the third row gives
    // m_values[2]. This needs optionRow to return a reference into the table itself, not to a
    // copy.
    return m_values[std::size_t(&optionRow(name) - optionTable().data())];
}

const std::string &CommandParser::text(std::string_view name) const
{
    // Empty for a flag, whose row binds only set.
    return value(name).text;
}

bool CommandParser::isSet(std::string_view name) const
{
    // False for an option that takes a value, whose row binds only text; ask given() about those.
    return value(name).set;
}
