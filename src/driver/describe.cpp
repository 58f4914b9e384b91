#include "driver/describe.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "config/plotter_config.h"
#include "core/settings.h"
#include "drawing/drawing_plan.h"
#include "drawing/plotter_models.h"
#include "driver/plot_queue.h"
#include "driver/program.h"
#include "support/locator.h"
#include "support/printable.h"

namespace penspool {

namespace {

constexpr const char* PLOT_FILES_VARIABLE = "DW_PLTFILES";
constexpr double MM_PER_PLOTTER_UNIT = 0.025;

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string whole(double value) {
    return fixed(std::round(value), 0);
}

std::string duration(double seconds) {
    auto total = static_cast<long long>(std::llround(seconds));
    char text[48];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

bool fits(const DrawingSummary& s, const PaperSize& paper) {
    return s.low.x >= paper.left && s.low.y >= paper.bottom && s.high.x <= paper.right &&
           s.high.y <= paper.top;
}

// The directive is replaced by scaling from the plotter's own answers, so
// only the plotter can tell where the drawing lands.
bool fit_at_plotter(const DrawingAccount& a, const PlotSettings& settings) {
    return a.summary.plotOrigin && settings.originDirective != 0;
}

bool is_hpgl(const DrawingAccount& a) {
    return a.opened && a.summary.language == PlotLanguage::HPGL;
}

const char* model_name(const PlotSettings& settings) {
    return plotter_figures(settings.model).name;
}

// --- text ---

void add_line(std::string& text, const std::string& line) {
    text += line;
    text += '\n';
}

std::string size_text(const DrawingSummary& s) {
    double w = (s.high.x - s.low.x) * MM_PER_PLOTTER_UNIT;
    double h = (s.high.y - s.low.y) * MM_PER_PLOTTER_UNIT;
    return fixed(w, 1) + " x " + fixed(h, 1) + " mm";
}

std::string extent_text(const DrawingSummary& s) {
    return whole(s.low.x) + "," + whole(s.low.y) + " to " + whole(s.high.x) + "," +
           whole(s.high.y) + " plotter units, " + size_text(s);
}

// The pens that draw, by number: "pen 1", "pens 1, 2, 4"; "no pen".
std::string pen_numbers(const DrawingSummary& s) {
    std::string numbers;
    int count = 0;
    for (std::size_t pen = 1; pen < s.penDownDistance.size(); ++pen) {
        if (s.penDownDistance[pen] <= 0)
            continue;
        numbers += (count++ == 0 ? "" : ", ") + std::to_string(pen);
    }
    return count == 0 ? "no pen" : (count == 1 ? "pen " : "pens ") + numbers;
}

std::string pens_text(const DrawingSummary& s) {
    std::string text;
    for (std::size_t pen = 0; pen < s.penDownDistance.size(); ++pen) {
        double distance = s.penDownDistance[pen];
        if (distance <= 0)
            continue;
        if (!text.empty())
            text += ", ";
        // Appended piece by piece: gcc 12 at -O3 wrongly warns of overlapping
        // copies in "text" + (a temporary).
        if (pen == 0) {
            text += "no pen selected";
        } else {
            text += "pen ";
            text += std::to_string(pen);
        }
        text += ' ';
        text += fixed(distance * MM_PER_PLOTTER_UNIT / 1000, 2);
        text += " m";
    }
    return text.empty() ? "none draws" : text;
}

std::string papers_text(const DrawingAccount& a, const PlotSettings& settings) {
    const PlotterFigures& model = plotter_figures(settings.model);
    if (fit_at_plotter(a, settings))
        return "placed by a plot-origin directive from the plotter's replies: the fit is decided "
               "at the plotter";
    if (model.paperCount == 0)
        return "no paper sizes known for this model";
    if (!a.summary.hasExtent)
        return "nothing is drawn";
    std::string text;
    for (std::size_t i = 0; i < model.paperCount; ++i) {
        if (!text.empty())
            text += ", ";
        text += std::string(model.papers[i].name) +
                (fits(a.summary, model.papers[i]) ? " fits" : " does not fit");
    }
    return text;
}

void describe_one(std::string& text, const DrawingAccount& a, const PlotSettings& settings) {
    std::string name = printable(a.opened ? a.path : a.name);
    if (!a.opened) {
        add_line(text, name + ": cannot be opened");
        return;
    }
    if (!is_hpgl(a)) {
        add_line(text, name + ": not HP-GL, so nothing of its drawing can be told");
        return;
    }
    const DrawingSummary& s = a.summary;
    add_line(text, name + ":");
    add_line(text,
             "  extent     " + (s.hasExtent ? extent_text(s) : std::string("nothing is drawn")));
    add_line(text, "  pens       " + pens_text(s));
    add_line(text, "  pen lifts  " + std::to_string(s.penLifts));
    add_line(text, "  plot time  " + duration(a.seconds) + " (estimated)");
    const char* model = model_name(settings);
    add_line(text, std::string("  paper      ") + (*model != '\0' ? model : "no model") + ": " +
                       papers_text(a, settings));
}

// --- JSON ---

std::string json_string(const std::string& value) {
    std::string quoted = "\"";
    for (char c : printable(value)) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string json_extent(const DrawingSummary& s) {
    if (!s.hasExtent)
        return "null";
    return "{\"low\": [" + whole(s.low.x) + ", " + whole(s.low.y) + "], \"high\": [" +
           whole(s.high.x) + ", " + whole(s.high.y) +
           "], \"width_mm\": " + fixed((s.high.x - s.low.x) * MM_PER_PLOTTER_UNIT, 1) +
           ", \"height_mm\": " + fixed((s.high.y - s.low.y) * MM_PER_PLOTTER_UNIT, 1) + "}";
}

std::string json_pens(const DrawingSummary& s) {
    std::string items;
    for (std::size_t pen = 0; pen < s.penDownDistance.size(); ++pen) {
        if (s.penDownDistance[pen] <= 0)
            continue;
        if (!items.empty())
            items += ", ";
        items += "{\"pen\": " + std::to_string(pen) +
                 ", \"pen_down_mm\": " + fixed(s.penDownDistance[pen] * MM_PER_PLOTTER_UNIT, 1) +
                 "}";
    }
    return "[" + items + "]";
}

std::string json_papers(const DrawingAccount& a, const PlotSettings& settings) {
    const PlotterFigures& model = plotter_figures(settings.model);
    std::string items;
    for (std::size_t i = 0; i < model.paperCount; ++i) {
        if (!items.empty())
            items += ", ";
        std::string verdict = fit_at_plotter(a, settings)                               ? "null"
                              : fits(a.summary, model.papers[i]) && a.summary.hasExtent ? "true"
                                                                                        : "false";
        items +=
            "{\"paper\": " + json_string(model.papers[i].name) + ", \"fits\": " + verdict + "}";
    }
    return "[" + items + "]";
}

std::string json_account(const DrawingAccount& a, const PlotSettings& settings) {
    std::string text = "{\"file\": " + json_string(a.opened ? a.path : a.name) +
                       ", \"opened\": " + (a.opened ? "true" : "false");
    if (a.opened) {
        text += std::string(", \"hpgl\": ") + (is_hpgl(a) ? "true" : "false");
    }
    if (is_hpgl(a)) {
        const DrawingSummary& s = a.summary;
        text += ", \"extent\": " + json_extent(s) + ", \"pens\": " + json_pens(s) +
                ", \"pen_lifts\": " + std::to_string(s.penLifts) +
                ", \"plot_seconds\": " + fixed(a.seconds, 3) + ", \"fit_decided_at_plotter\": " +
                (fit_at_plotter(a, settings) ? "true" : "false") +
                ", \"papers\": " + json_papers(a, settings);
    }
    return text + "}";
}

}  // namespace

DrawingAccount describe_file(const char* name, const PlotSettings& settings) {
    DrawingAccount account;
    account.name = name;
    FixedText<PATH_AREA> path;
    locate_file(nullptr, path.data(), sizeof path.text, name, PLOT_FILES_VARIABLE,
                settings.defaultExtension.c_str(), 0);
    PenStalls noStalls;
    auto plan = std::make_unique<DrawingPlan>();
    if (!plan_drawing(path.c_str(), settings, noStalls, *plan))
        return account;
    return planned_account(name, path.c_str(), *plan);
}

DrawingAccount planned_account(const std::string& name, const std::string& path,
                               const DrawingPlan& plan) {
    DrawingAccount account;
    account.name = name;
    account.path = path;
    account.opened = true;
    account.summary = plan.summary;
    account.seconds = plan.time.totalSeconds;
    return account;
}

std::string describe_line(const DrawingAccount& account) {
    if (!account.opened)
        return "cannot be opened";
    if (!is_hpgl(account))
        return "not HP-GL";
    const DrawingSummary& s = account.summary;
    return "extent " + (s.hasExtent ? extent_text(s) : std::string("nothing is drawn")) +
           "; pens " + pens_text(s) + "; plot time " + duration(account.seconds) + " (estimated)";
}

std::string describe_short_line(const DrawingAccount& account) {
    if (!is_hpgl(account))
        return describe_line(account);
    const DrawingSummary& s = account.summary;
    return (s.hasExtent ? size_text(s) : std::string("nothing drawn")) + ", " + pen_numbers(s) +
           ", plot time " + duration(account.seconds) + " (estimated)";
}

std::string describe_text(const std::vector<DrawingAccount>& accounts,
                          const PlotSettings& settings) {
    std::string text;
    for (const DrawingAccount& a : accounts) describe_one(text, a, settings);
    return text;
}

std::string describe_json(const std::vector<DrawingAccount>& accounts,
                          const PlotSettings& settings) {
    const char* model = model_name(settings);
    std::string text =
        "{\n  \"model\": " + (*model != '\0' ? json_string(model) : "null") + ",\n  \"files\": [";
    for (std::size_t i = 0; i < accounts.size(); ++i)
        text += (i == 0 ? "\n    " : ",\n    ") + json_account(accounts[i], settings);
    text += accounts.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return text;
}

int describe_queued_files(bool json, std::string& text) {
    PlotSettings settings;
    read_plotter_config(settings);
    std::vector<DrawingAccount> accounts;
    bool missing = false;
    for (const PlotQueueNode* node = plot_queue().queueHead; node != nullptr; node = node->next) {
        accounts.push_back(describe_file(node->name.c_str(), settings));
        missing = missing || !accounts.back().opened;
    }
    text = json ? describe_json(accounts, settings) : describe_text(accounts, settings);
    return missing ? EXIT_FILES_NOT_SENT : 0;
}

}  // namespace penspool
