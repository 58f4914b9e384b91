#include "server/plotter_page.h"

#include "status/time_left.h"

namespace penspool::server {
namespace {

constexpr const char* NOTHING_SENT = "Nothing is being sent";
constexpr const char* NOTHING_HOLDS = "Nothing holds the line";

const char* lamp_state(LampState lamp) {
    return lamp == LampState::ON ? "on" : lamp == LampState::OFF ? "off" : "unknown";
}

std::string percent_text(const StatusSnapshot& s) {
    if (!s.sending || s.percent < 0)
        return "";
    std::string copy =
        s.copies > 1 ? "copy " + std::to_string(s.copy) + " of " + std::to_string(s.copies) + ": "
                     : "";
    return copy + std::to_string(s.percent) + "%";
}

std::string bytes_text(const StatusSnapshot& s) {
    if (!s.sending || s.bytesSent < 0)
        return "";
    return std::to_string(s.bytesSent) +
           (s.bytesTotal >= 0 ? " of " + std::to_string(s.bytesTotal) : "") + " bytes";
}

std::string row(const char* heading, const std::string& cell) {
    return std::string("<tr><th>") + heading + "</th><td>" + cell + "</td></tr>\n";
}

std::string text_cell(const char* id, const std::string& text) {
    return std::string("<span id=\"") + id + "\">" + html_escaped(text) + "</span>";
}

std::string lamps_html(const Lamps& lamps) {
    std::string html;
    for (int i = 0; i < LAMP_COUNT; ++i)
        html += std::string("<span class=\"penspool-lamp\" id=\"lamp-") + LAMP_NAMES[i] +
                "\" data-state=\"" + lamp_state(lamps[i]) + "\">" + LAMP_NAMES[i] + "</span>";
    return html;
}

std::string answers_html(const std::vector<std::string>& answers) {
    std::string html = "<ul id=\"answers\">";
    for (const std::string& answer : answers) html += "<li>" + html_escaped(answer) + "</li>";
    return html + "</ul>";
}

std::string form_start(const PageLinks& links, const std::string& id, const char* action) {
    return "<form action=\"" + html_escaped(links.pagePath) + "\" method=\"POST\" id=\"" + id +
           "\"><input type=\"hidden\" name=\"session\" value=\"" + html_escaped(links.session) +
           "\"><input type=\"hidden\" name=\"action\" value=\"" + action + "\">";
}

// One button of a held job: a form of its own, as the script makes it.
std::string held_button(const PageLinks& links, const QueuedJob& job, const char* action,
                        const char* from, const char* label) {
    const std::string id =
        std::string(action) + (from[0] != '\0' ? "-" : "") + from + "-" + std::to_string(job.id);
    return form_start(links, id + "-form", action) +
           "<input type=\"hidden\" name=\"job-id\" value=\"" + std::to_string(job.id) +
           "\"><input type=\"hidden\" name=\"from\" value=\"" + from +
           "\"><input type=\"submit\" id=\"" + id + "\" value=\"" + label + "\"></form>";
}

std::string held_actions_html(const PageLinks& links, const QueuedJob& job) {
    if (!job.held)
        return "";
    std::string html = held_button(links, job, RESTART_ACTION, "", "Restart");
    if (job.canContinue)
        html += held_button(links, job, CONTINUE_ACTION, FROM_DRAWN, "Continue job");
    if (job.continueChoice)
        html +=
            held_button(links, job, CONTINUE_ACTION, FROM_SENT, "Continue job after what was sent");
    return html;
}

std::string queue_html(const std::vector<QueuedJob>& queue, const PageLinks& links) {
    std::string html;
    for (const QueuedJob& job : queue) {
        html += "<tr><td>" + std::to_string(job.id) + "</td>";
        for (const std::string* text : {&job.name, &job.user, &job.state, &job.message})
            html += "<td>" + html_escaped(*text) + "</td>";
        html += "<td>" + held_actions_html(links, job) + "</td></tr>\n";
    }
    return html;
}

constexpr const char* HELD_NOTE =
    "<p id=\"held-note\">A held job that stopped part-way: <em>Restart</em> prints it from its "
    "start, on a fresh sheet. <em>Continue job</em> goes on where the plotter stopped, from the "
    "last point it surely drew: strokes between that point and what had been sent may be drawn "
    "twice. <em>Continue job after what was sent</em> draws nothing twice, but what the plotter "
    "still held when it stopped may be missing. After a lost line, resume the printer too.</p>\n";

constexpr const char* STYLE = R"(<style>
.penspool-lamp { display: inline-block; padding: 2px 10px; margin-right: 6px;
  border: 1px solid #666; border-radius: 4px; font-family: monospace; }
.penspool-lamp[data-state=on] { background: #2c2; color: #000; }
.penspool-lamp[data-state=off] { background: #333; color: #eee; }
.penspool-lamp[data-state=unknown] { background: #ddd; color: #777; border-style: dashed; }
#penspool-status progress { width: 20em; }
</style>
)";

// Fills the page from the status document, twice a second. Every text is
// set as text, never as mark-up.
constexpr const char* SCRIPT_BODY = R"(
  const $ = (id) => document.getElementById(id);
  const setText = (id, text) => { if ($(id).textContent !== text) $(id).textContent = text; };
  const element = (tag, text) => { const e = document.createElement(tag); e.textContent = text; return e; };
  function show(s) {
    const j = s.job;
    const copy = j.copies > 1 ? 'copy ' + j.copy + ' of ' + j.copies + ': ' : '';
    setText('job-name', s.sending ? j.name : 'Nothing is being sent');
    setText('summary', s.sending ? j.summary : '');
    setText('percent', s.sending && j.percent >= 0 ? copy + j.percent + '%' : '');
    $('progress').value = s.sending && j.percent >= 0 ? j.percent : 0;
    setText('bytes', s.sending && j.bytes_sent >= 0
        ? j.bytes_sent + (j.bytes_total >= 0 ? ' of ' + j.bytes_total : '') + ' bytes' : '');
    setText('time-left', s.sending ? j.time_left : '');
    setText('hold', s.hold === null ? 'Nothing holds the line' : s.hold_text);
    for (const [name, state] of Object.entries(s.lamps)) {
      const lamp = $('lamp-' + name);
      if (lamp) { lamp.dataset.state = state; lamp.title = name + ': ' + state; }
    }
    $('answers').replaceChildren(...s.answers.map((a) => element('li', a)));
    setText('message', j.message);
    $('cancel').disabled = !s.sending;
    $('cancel-job').value = s.sending ? j.id : '';
    $('pen-change').hidden = !s.pen_change.awaited;
    setText('pen-prompt', s.pen_change.prompt);
    $('paper-question').hidden = !s.paper_question.asked;
    setText('paper-prompt', s.paper_question.prompt);
    const queueText = JSON.stringify(s.queue);
    if (queueText !== shownQueue) $('queue').replaceChildren(...s.queue.map((q) => {
      const tr = document.createElement('tr');
      for (const v of [q.id, q.name, q.user, q.state, q.message]) tr.appendChild(element('td', String(v)));
      tr.appendChild(heldActions(q));
      return tr;
    }));
    shownQueue = queueText;
  }
  let shownQueue = null;
  function heldButton(q, action, from, label) {
    const form = document.createElement('form');
    const id = action + (from ? '-' + from : '') + '-' + q.id;
    form.method = 'POST';
    form.action = $('cancel-form').getAttribute('action');
    form.id = id + '-form';
    const fields = {session: document.querySelector('#cancel-form input[name=session]').value,
                    action: action, 'job-id': String(q.id), from: from};
    for (const [name, value] of Object.entries(fields)) {
      const input = document.createElement('input');
      input.type = 'hidden'; input.name = name; input.value = value;
      form.appendChild(input);
    }
    const button = document.createElement('input');
    button.type = 'submit'; button.id = id; button.value = label;
    form.appendChild(button);
    return form;
  }
  function heldActions(q) {
    const td = document.createElement('td');
    if (!q.held) return td;
    td.appendChild(heldButton(q, 'restart-job', '', 'Restart'));
    if (q.can_continue) td.appendChild(heldButton(q, 'continue-job', 'drawn', 'Continue job'));
    if (q.continue_choice)
      td.appendChild(heldButton(q, 'continue-job', 'sent', 'Continue job after what was sent'));
    return td;
  }
  async function poll() {
    try {
      const answer = await fetch(statusPath, {cache: 'no-store'});
      if (answer.status === 503) return;  // the server is ending
      if (answer.ok) show(await answer.json());
    } catch (e) {}
    setTimeout(poll, 500);
  }
  poll();
})();
</script>
)";

}  // namespace

std::string html_escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string plotter_page_content(const StatusSnapshot& s, const std::vector<QueuedJob>& queue,
                                 const PageLinks& links, const std::string& notice) {
    std::string html = STYLE;
    html += "<div class=\"row\"><div class=\"col-12\" id=\"penspool-status\">\n";
    if (!notice.empty())
        html += "<div class=\"banner\" id=\"notice\">" + html_escaped(notice) + "</div>\n";
    html += "<table class=\"form\"><tbody>\n";
    html += row("File", text_cell("job-name", s.sending ? s.jobName : NOTHING_SENT));
    html += row("Drawing", text_cell("summary", s.sending ? s.summary : ""));
    html += row("Sent", "<progress id=\"progress\" max=\"100\" value=\"" +
                            std::to_string(s.sending && s.percent > 0 ? s.percent : 0) +
                            "\"></progress> " + text_cell("percent", percent_text(s)) + " " +
                            text_cell("bytes", bytes_text(s)));
    html += row("Time left", text_cell("time-left", s.sending && s.secondsLeft >= 0
                                                        ? format_duration(s.secondsLeft).c_str()
                                                        : ""));
    html += row("Line", text_cell("hold", s.hold == LineHold::NONE ? NOTHING_HOLDS : s.holdText));
    html += row("Lamps", lamps_html(s.lamps));
    html += row("Plotter", answers_html(s.answers));
    html += row("Message", text_cell("message", s.message));
    html += "</tbody></table>\n";
    html += form_start(links, "cancel-form", CANCEL_ACTION) +
            "<input type=\"hidden\" name=\"job-id\" id=\"cancel-job\" value=\"" +
            (s.sending ? std::to_string(s.jobId) : "") +
            "\"><input type=\"submit\" id=\"cancel\" value=\"Cancel\"" +
            (s.sending ? "" : " disabled") + "></form>\n";
    html +=
        std::string("<div id=\"pen-change\"") + (s.penChangeAwaited ? "" : " hidden") + ">" +
        "<p id=\"pen-prompt\">" + html_escaped(s.penPrompt) + "</p>" +
        form_start(links, "pen-form", PEN_CHANGED_ACTION) +
        "<input type=\"submit\" id=\"pen-changed\" value=\"Pen changed, go on\"></form></div>\n";
    html += std::string("<div id=\"paper-question\"") + (s.paperAsked ? "" : " hidden") + ">" +
            "<p id=\"paper-prompt\">" + html_escaped(s.paperPrompt) + "</p>" +
            form_start(links, "paper-yes-form", PAPER_YES_ACTION) +
            "<input type=\"submit\" id=\"paper-yes\" value=\"Yes\"></form>" +
            form_start(links, "paper-no-form", PAPER_NO_ACTION) +
            "<input type=\"submit\" id=\"paper-no\" value=\"No\"></form></div>\n";
    html +=
        "<h2 class=\"title\">Queue</h2>\n<table class=\"list\"><thead><tr><th>Job #</th>"
        "<th>Name</th><th>Owner</th><th>State</th><th>Message</th><th></th></tr></thead>"
        "<tbody id=\"queue\">" +
        queue_html(queue, links) + "</tbody></table>\n" + HELD_NOTE + "</div></div>\n";
    html += "<script>\n(function () {\n  const statusPath = " + json_quoted(links.statusPath) +
            ";" + SCRIPT_BODY;
    return html;
}

}  // namespace penspool::server
