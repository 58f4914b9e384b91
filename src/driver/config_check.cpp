#include "driver/config_check.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "config/keywords.h"
#include "config/plotter_config.h"
#include "core/settings.h"
#include "status/status_screen.h"
#include "support/locator.h"
#include "support/printable.h"

namespace penspool {

namespace {

using V = ConfigVerdict;

// The piece just read is shown with its first decision, so that a comment
// or a blank line takes one line of the report.
struct Report {
    std::string text;
    std::int32_t lineNumber = 0;
    std::vector<std::int32_t> linesNotApplied;
    bool pieceShown = true;
    std::string pieceHead;  ///< "line 3", or "line 3, from character 100 (...)"
    std::string pieceText;  ///< the piece as read, blanks at its end taken off
};

// Every line of the report passes here, so nothing from a file or a name can
// reach the terminal as a control character.
void say(Report& report, std::string_view line) {
    report.text += printable(line);
    report.text += '\n';
}

void mark_not_applied(Report& report) {
    if (report.linesNotApplied.empty() || report.linesNotApplied.back() != report.lineNumber)
        report.linesNotApplied.push_back(report.lineNumber);
}

std::string quoted(std::string_view text) {
    std::string shown(1, '"');
    shown += text;
    shown += '"';
    return shown;
}

// "A", "A or B", "A, B or C".
std::string alternatives(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

std::vector<std::string_view> every_name(const KeywordEntry* table) {
    std::vector<std::string_view> names;
    for (const KeywordEntry* entry = table; entry->code != 0; ++entry) names.push_back(entry->name);
    return names;
}

// --- where the file was looked for ---

std::string source_text(const TriedCandidate& tried) {
    switch (tried.source) {
        case CandidateSource::AS_WRITTEN:
            return "the name as written";
        case CandidateSource::CURRENT_DIRECTORY:
            return "the current directory";
        case CandidateSource::VARIABLE_NAME:
            return tried.variable + " has no value, so its name is the file name";
        case CandidateSource::LIST_ENTRY:
            break;
    }
    std::string text = tried.variable + " entry " + quoted(tried.entry);
    bool endsInSeparator =
        !tried.entry.empty() && (tried.entry.back() == '/' || tried.entry.back() == '\\');
    if (tried.entryIsDirectory) {
        text += ", a directory";
    } else if (!tried.entry.empty() && !endsInSeparator) {
        text += ", no directory: its last part names the file";
    }
    return text;
}

std::string result_text(const TriedCandidate& tried) {
    if (tried.result == LOCATE_FOUND)
        return "found";
    if (tried.result == LOCATE_NOTHING)
        return "nothing to look for";
    return tried.tooLong ? "too long a path, not looked at" : "not there";
}

void report_search(Report& report, const LocateTrail& search) {
    say(report, "Looked for the plotter configuration file in this order:");
    for (const TriedCandidate& tried : search.tried) {
        say(report, "  " + tried.path + " (" + source_text(tried) + "): " + result_text(tried));
    }
}

// --- what the lines set ---

std::string parity_text(const PlotSettings& s) {
    return "parity " + std::to_string(s.parity) + " (" + std::string(parity_name(s.parity).view()) +
           ")";
}

// The fields a key writes, as the record holds them after the decision.
std::string fields_of(std::int16_t key, const PlotSettings& s) {
    switch (key) {
        case COMM_EOM:
            return "eomChar " + std::to_string(s.eomChar);
        case COMM_SYNCVAL:
            return "syncChar " + std::to_string(s.syncChar);
        case COMM_HANDSHAKE:
            return "handshake " + std::to_string(s.handshake) + " (" + handshake_name(s.handshake) +
                   "), ackNak " + std::to_string(s.ackNak) + ", modemControl " +
                   std::to_string(s.modemControl);
        case COMM_BAUD:
            return "baudRate " + std::to_string(s.baudRate) + " (code " +
                   std::to_string(s.baudCode) + ")";
        case COMM_PORT:
            return "port " + std::to_string(s.port) + " (COM" + std::to_string(s.port + 1) + ")";
        case COMM_PARITY:
            return parity_text(s);
        case COMM_DATABITS:
            return "dataBits " + std::to_string(s.dataBits) + " (" +
                   std::to_string(s.dataBits + 7) + " data bits)";
        case COMM_STOPBITS:
            return "stopBits " + std::to_string(s.stopBits) +
                   (s.stopBits == 0 ? " (1 stop bit)" : " (2 stop bits)");
        case COMM_DELAY:
            return "delay " + std::to_string(s.delay);
        default:
            return "";
    }
}

bool reads_unsigned(std::int16_t key) {
    return key == COMM_EOM || key == COMM_SYNCVAL || key == COMM_BAUD;
}

// A value that says more than the 16-bit number read from it, such as
// 115200 (read as 49664) or 12.5 (read as 12), is worth a word.
std::string reading_note(std::int16_t key, std::string_view written, std::int16_t number) {
    long long shown = reads_unsigned(key) ? static_cast<std::uint16_t>(number) : number;
    std::size_t i = written.empty() || (written[0] != '-' && written[0] != '+') ? 0 : 1;
    long long value = 0;
    for (; i < written.size() && written[i] >= '0' && written[i] <= '9'; ++i) {
        if (value < 1000000)
            value = value * 10 + (written[i] - '0');
    }
    if (!written.empty() && written[0] == '-')
        value = -value;
    if (i == written.size() && value == shown)
        return "";
    return std::string(written) + " is read as " + std::to_string(shown);
}

std::string adjustment_reason(const ConfigDecision& d) {
    if (d.code != COMM_BAUD)
        return "only the low 8 bits are kept";
    std::string rates;
    for (std::size_t i = 0; i < BAUD_ROW_COUNT; ++i) {
        if (i > 0)
            rates += i + 1 == BAUD_ROW_COUNT ? " and " : ", ";
        rates += std::to_string(BAUD_ROWS[i].baudRate);
    }
    return std::to_string(static_cast<std::uint16_t>(d.number)) + " is not one of the rates " +
           rates;
}

const char* only_value(std::int16_t key) {
    switch (key) {
        case COMM_HANDSHAKE:
            return "only 0, 1, 2 and 3 do";
        case COMM_DATABITS:
            return "only 7 does";
        case COMM_STOPBITS:
            return "only 2 does";
        default:
            return "only a value above 0 does";
    }
}

// What a word that names no keyword might have meant: the names nearest to
// it, else, where the list is worth reading, every name.
std::string hint(const KeywordEntry* table, std::string_view word, bool listAll = true) {
    std::vector<std::string_view> nearest = nearest_keywords(table, word);
    if (!nearest.empty())
        return " (nearest: " + alternatives(nearest) + ")";
    return listAll ? " (one of " + alternatives(every_name(table)) + ")" : "";
}

// No key begins with a digit or a sign: such a word is a value without its
// key, as the 1 of CHECKSUM=1 is.
std::string key_hint(std::string_view word) {
    if (!word.empty() && std::strchr("0123456789+-.", word[0]) != nullptr)
        return " (a value where a key should be)";
    return hint(COMM_KEYWORDS, word, false);
}

// "X: could be A or B", or, for no word at all, that it is missing.
std::string ambiguity(const KeywordEntry* table, std::string_view word, const char* missing) {
    if (word.empty())
        return missing;
    return std::string(word) + ": could be " + alternatives(keywords_beginning_with(table, word));
}

struct Statement {
    std::string text;
    bool applied;
};

Statement on_model(const ConfigDecision& d, const PlotSettings& s) {
    std::string head = "MODEL=" + std::string(d.word);
    std::string fields = "model " + std::to_string(s.model) + ", originDirective " +
                         std::to_string(s.originDirective);
    if (d.verdict == V::UNKNOWN_MODEL)
        return {head + ": not a model" + hint(MODEL_KEYWORDS, d.word) + "; " + fields, false};
    if (d.verdict == V::AMBIGUOUS_MODEL) {
        return {(d.word.empty() ? "MODEL: no model named"
                                : "MODEL=" + ambiguity(MODEL_KEYWORDS, d.word, "")) +
                    "; " + fields,
                false};
    }
    std::string_view name = keywords_beginning_with(MODEL_KEYWORDS, d.word).front();
    std::string text = head + " -> model " + std::to_string(s.model);
    if (name != d.word)
        text += " (" + std::string(name) + ")";
    text += ", originDirective " + std::to_string(s.originDirective);
    // The file never clears the directive, so an earlier MODEL line's stays.
    if (!takes_origin_directive(s.model) && s.originDirective != 0)
        return {text + ": an earlier MODEL set it, and it is never cleared", false};
    return {text, true};
}

Statement on_key(const ConfigDecision& d, const PlotSettings& s) {
    std::string key(name_of(COMM_KEYWORDS, d.code));
    std::string head = key + "=" + std::string(d.value);
    std::string fields = fields_of(d.code, s);
    std::string note = d.code == COMM_PARITY ? "" : reading_note(d.code, d.value, d.number);
    std::string tail = note.empty() ? "" : ": " + note;
    switch (d.verdict) {
        case V::KEY_SET:
            return {head + " -> " + fields + tail, note.empty()};
        case V::KEY_ADJUSTED:
            return {head + " -> " + fields + ": " + (note.empty() ? "" : note + "; ") +
                        adjustment_reason(d),
                    false};
        case V::KEY_ALREADY:
            return {head + " -> " + fields + ", as it already was" + tail, note.empty()};
        case V::KEY_NO_EFFECT:
            return {head + " changes nothing (" + only_value(d.code) + "); the setting stays " +
                        fields + tail,
                    false};
        case V::KEY_UNUSED:
            if (d.code == COMM_CHECKSUM)
                return {key + ": read, not used (it takes no value)", true};
            return {head + ": read, not used", true};
        case V::KEY_FORCED:
            if (d.code == COMM_PORT) {
                return {head + " is not used: the command line chose the port; " + fields, false};
            }
            return {
                head + " is not used: /ACKNAK on the command line chose the handshake; " + fields,
                false};
        case V::NO_NUMBER: {
            std::string where =
                d.rest.empty() ? "no number follows" : "no number at " + quoted(d.rest);
            return {key + ": " + where + (fields.empty() ? "" : "; the setting stays " + fields),
                    false};
        }
        default:
            break;
    }
    // A parity name that names none.
    std::string text =
        d.verdict == V::UNKNOWN_PARITY
            ? "PARITY=" + std::string(d.word) + ": not a parity" + hint(PARITY_KEYWORDS, d.word)
            : "PARITY" + (d.word.empty() ? std::string(": no parity named")
                                         : "=" + ambiguity(PARITY_KEYWORDS, d.word, ""));
    text += "; the setting stays " + parity_text(s);
    if (!d.word.empty())
        text += ", and " + std::string(d.word) + " is tried as the next key";
    return {text, false};
}

Statement on_extension(const ConfigDecision& d, const PlotSettings& s) {
    std::string fields = "defaultExtension " + std::string(s.defaultExtension.view());
    switch (d.verdict) {
        case V::EXTENSION_SET:
            return {"DEFAULT_EXTENSION -> " + fields, true};
        case V::EXTENSION_CUT:
            return {"DEFAULT_EXTENSION -> " + fields + ": " + std::string(d.value) +
                        " is longer than 8 characters",
                    false};
        case V::NO_OPENING_QUOTE:
            if (d.value.empty())
                return {"DEFAULT_EXTENSION: nothing follows; " + fields, false};
            return {"DEFAULT_EXTENSION: " + std::string(d.value) + " is taken as the opening quote",
                    false};
        default:
            return {
                "no closing quote: the extension runs to the end of the line (a \";\" "
                "starts a comment, even between quotes)",
                false};
    }
}

// The SPEED keys' fields, with their units.
std::string speed_fields(std::int16_t code, const PlotSettings& s) {
    auto tenths = [](std::int16_t value) {
        return std::to_string(value / 10) + "." + std::to_string(value % 10);
    };
    switch (code) {
        case SPEED_DOWN:
            return "downSpeedTenths " + std::to_string(s.downSpeedTenths) + " (" +
                   tenths(s.downSpeedTenths) + " cm/s pen down)";
        case SPEED_UP:
            return "upSpeedTenths " + std::to_string(s.upSpeedTenths) + " (" +
                   tenths(s.upSpeedTenths) + " cm/s pen up)";
        case SPEED_ACCELERATION:
            return "accelerationTenths " + std::to_string(s.accelerationTenths) + " (" +
                   tenths(s.accelerationTenths) + " g)";
        case SPEED_LIFT:
            return "liftMilliseconds " + std::to_string(s.liftMilliseconds) +
                   " (each lift and drop of the pen)";
        default:
            return "penChangeMilliseconds " + std::to_string(s.penChangeMilliseconds) +
                   " (each change of pen)";
    }
}

// PENS and SPEED only feed the drawing's estimate and the pen stalls; a
// value that cannot be used leaves the model's own figure.
Statement on_drawing(const ConfigDecision& d, const PlotSettings& s) {
    bool pens = d.code == SECTION_PENS && d.verdict != V::SPEED_SET &&
                (d.verdict == V::PENS_SET || d.table == SECTION_KEYWORDS);
    std::string key = pens ? "PENS" : "SPEED " + std::string(name_of(SPEED_KEYWORDS, d.code));
    switch (d.verdict) {
        case V::PENS_SET:
            return {"PENS=" + std::string(d.value) + " -> penStalls " +
                        std::to_string(s.penStalls) + " (pens 1 to " + std::to_string(s.penStalls) +
                        " start in stalls of their own)",
                    true};
        case V::SPEED_SET:
            return {key + "=" + std::string(d.value) + " -> " + speed_fields(d.code, s), true};
        case V::NO_DRAWING_NUMBER:
            return {key + ": no positive number" +
                        (d.rest.empty() ? std::string(" follows") : " at " + quoted(d.rest)) +
                        "; the model's own figure stands",
                    false};
        case V::UNKNOWN_SPEED_KEY:
            return {std::string(d.word) + ": not a SPEED key" + hint(SPEED_KEYWORDS, d.word) +
                        "; the rest of the line is not read: " + std::string(d.rest),
                    false};
        default:
            return {ambiguity(SPEED_KEYWORDS, d.word, "a key is missing") +
                        "; the rest of the line is not read: " + std::string(d.rest),
                    false};
    }
}

Statement statement_of(const ConfigDecision& d, const PlotSettings& s) {
    switch (d.verdict) {
        case V::UNKNOWN_SECTION:
            return {std::string(d.word) + ": not a section" + hint(SECTION_KEYWORDS, d.word) +
                        "; the line is not applied",
                    false};
        case V::AMBIGUOUS_SECTION:
            return {ambiguity(SECTION_KEYWORDS, d.word, "no section named") +
                        "; the line is not applied",
                    false};
        case V::MODEL_SET:
        case V::UNKNOWN_MODEL:
        case V::AMBIGUOUS_MODEL:
            return on_model(d, s);
        case V::NO_KEYS:
            return {"COMMUNICATION: no keys, nothing to apply", false};
        case V::UNKNOWN_KEY:
            return {std::string(d.word) + ": not a communication key" + key_hint(d.word) +
                        "; the rest of the line is not read: " + std::string(d.rest),
                    false};
        case V::AMBIGUOUS_KEY:
            return {ambiguity(COMM_KEYWORDS, d.word, "a key is missing") +
                        "; the rest of the line is not read: " + std::string(d.rest),
                    false};
        case V::EXTENSION_SET:
        case V::EXTENSION_CUT:
        case V::NO_OPENING_QUOTE:
        case V::NO_CLOSING_QUOTE:
            return on_extension(d, s);
        case V::REST_IGNORED:
            return {"the rest of the line is not read: " + std::string(d.rest), false};
        case V::PENS_SET:
        case V::SPEED_SET:
        case V::NO_DRAWING_NUMBER:
        case V::UNKNOWN_SPEED_KEY:
        case V::AMBIGUOUS_SPEED_KEY:
            return on_drawing(d, s);
        default:
            return on_key(d, s);
    }
}

void on_piece(const ConfigPiece& piece, void* context) {
    Report& report = *static_cast<Report*>(context);
    report.lineNumber = piece.lineNumber;
    // Blanks mean nothing to the reader; trailing ones are not shown.
    std::string text(piece.text);
    for (char& c : text) {
        if (c == '\t')
            c = ' ';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    report.pieceHead = "line " + std::to_string(piece.lineNumber);
    if (piece.firstColumn > 1) {
        report.pieceHead += ", from character " + std::to_string(piece.firstColumn) +
                            " (a line is read in pieces of " + std::to_string(CONFIG_PIECE_LENGTH) +
                            " characters)";
    }
    report.pieceText = text;
    report.pieceShown = false;
}

void show_piece(Report& report, const char* label) {
    report.pieceShown = true;
    say(report,
        report.pieceHead + label + (report.pieceText.empty() ? "" : ": " + report.pieceText));
}

void on_decision(const ConfigDecision& decision, const PlotSettings& settings, void* context) {
    Report& report = *static_cast<Report*>(context);
    if (decision.verdict == V::BLANK || decision.verdict == V::COMMENT) {
        show_piece(report, decision.verdict == V::BLANK ? " (blank)" : " (comment only)");
        return;
    }
    if (!report.pieceShown)
        show_piece(report, "");
    Statement statement = statement_of(decision, settings);
    say(report, "    " + statement.text);
    if (!statement.applied)
        mark_not_applied(report);
}

// A file that is no configuration at all would make an endless list.
constexpr std::size_t LINES_LISTED = 20;

std::string line_list(const std::vector<std::int32_t>& lines) {
    std::string text = lines.size() == 1 ? "line " : "lines ";
    for (std::size_t i = 0; i < lines.size() && i < LINES_LISTED; ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(lines[i]);
    }
    if (lines.size() > LINES_LISTED)
        text += " and " + std::to_string(lines.size() - LINES_LISTED) + " more";
    return text;
}

}  // namespace

int check_plotter_config(std::string& text) {
    PlotSettings settings;
    return check_plotter_config(text, settings);
}

int check_plotter_config(std::string& text, PlotSettings& settings) {
    Report report;
    ConfigObserver observer;
    observer.piece_read = on_piece;
    observer.decided = on_decision;
    observer.context = &report;
    read_plotter_config(settings, &observer);

    // The search comes first in the report, though the reader tells it as
    // it goes; the lines follow it.
    std::string lines = std::move(report.text);
    report.text.clear();
    report_search(report, observer.search);
    bool found =
        !observer.search.tried.empty() && observer.search.tried.back().result == LOCATE_FOUND;
    bool unreadable = found && !observer.opened;
    if (observer.opened) {
        say(report, "Reading " + std::string(settings.configPath.view()) + ":");
        report.text += lines;
    } else if (unreadable) {
        say(report, std::string(observer.search.tried.back().path) +
                        " cannot be read as a file: the switches and the built-in settings stand.");
    } else {
        say(report, "No configuration file found: the switches and the built-in settings stand.");
    }

    SettingsLines screen = compose_settings_lines(settings);
    say(report, "The status screen will show:");
    for (const StatusLine* line : {&screen.config, &screen.port, &screen.handshake}) {
        say(report, "  " + std::string(line->view()));
    }
    if (!report.linesNotApplied.empty()) {
        say(report, "Not applied as written: " + line_list(report.linesNotApplied) + ".");
    } else if (observer.opened) {
        say(report, "Every line applied.");
    }
    text = std::move(report.text);
    return report.linesNotApplied.empty() && !unreadable ? CHECK_ALL_APPLIED : CHECK_NOT_APPLIED;
}

}  // namespace penspool
