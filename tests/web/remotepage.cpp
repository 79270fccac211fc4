/*
 * Reads and drives the remote-control page in a browser session for tests. It works mostly by
 * running JavaScript through WebSession::script and turning what the page shows into short texts
 * that tests compare with expected ones. strip(unit) describes a live strip, and strip(state,
 * controls) and downStrip() build the text it should equal, with the parts in the same order.
 * Fader positions run from 0 to Off and are the inverse of the range input's value; levelText()
 * gives the text each position should speak. Elements are found by CSS selectors built from a unit
 * name and channel, or by index in findAll's list.
 */
#include "tests/web/remotepage.h"

#include <QJsonArray>
#include <QTest>

namespace {

// Highest fader position; levelText() shows it as "Off" and positions are Off minus the input's
// value.
constexpr int Off = 52;

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are
    // not doubled again; for example, a"b becomes "a\"b".
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

// The unit is quoted, so names with spaces or quotes still form a valid attribute selector.
QString stripSelector(const QString &unit) { return QStringLiteral("main section.strip[data-unit=%1]").arg(quoted(unit)); }

QString faderSelector(const QString &unit, int channel)
{
    return stripSelector(unit) + QStringLiteral(" input.fader[data-channel=\"%1\"]").arg(channel);
}

} // namespace

RemotePage::RemotePage(WebSession &session)
    : m_session(session)
{
}

bool RemotePage::open(const QUrl &url, int timeoutMs)
{
    // Navigation alone is not enough: the wait is for the page to mark itself drawn and its link
    // live, polled until timeoutMs.
    if (!m_session.navigate(url))
        return false;
    return QTest::qWaitFor(
        [this] {
            return m_session.script(QStringLiteral("return document.body.dataset.drawn === '1' && document.body.dataset.link === 'live';"))
                .toBool();
        },
        timeoutMs);
}

QString RemotePage::strip(const QString &unit)
{
    // Builds a text made of the link text, ", greyed" for a down strip, how many faders and
    // buttons are disabled, and the pressed mode buttons joined by "+". Each distinct note named
    // by aria-describedby follows, then, unless the strip is down, each fader's position and
    // spoken value, noting any differing visible value. The strip is matched by dataset, so the
    // unit needs no selector escaping.
    return m_session
        .script(QStringLiteral(R"(
const strip = [...document.querySelectorAll('main section.strip')].find((s) => s.dataset.unit === arguments[0]);
if (!strip) return 'no strip';
const link = strip.querySelector('.link')?.textContent.trim();
const faders = [...strip.querySelectorAll('input.fader')];
const shown = [...strip.querySelectorAll('output.value')];
const buttons = [...strip.querySelectorAll('[role=group] button')];
const pressed = buttons.filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.textContent.trim().toLowerCase());
const controls = [...faders, ...buttons];
const off = controls.filter((c) => c.disabled).length;
const fadersOnly = off === faders.length && faders.every((f) => f.disabled);
const state = off === 0 ? 'enabled' : off === controls.length ? 'disabled' : fadersOnly ? 'faders disabled'
  : `${off} of ${controls.length} disabled`;
const down = strip.classList.contains('down');
let text = `${link}${down ? ', greyed' : ''}, ${state}, mode ${pressed.join('+') || 'none'}`;
const described = faders.map((f) => f.getAttribute('aria-describedby')).filter(Boolean);
for (const id of new Set(described)) {
  const note = document.getElementById(id);
  text += !note ? `, no ${id}` : `, ${strip.contains(note) ? '' : 'outside the strip '}${note.checkVisibility() ? '' : 'hidden '}"${note.textContent.trim()}"`;
}
if (described.length && described.length !== faders.length) text += ` on ${described.length} of ${faders.length} faders`;
if (!down) {
  text += ': ' + faders.map((f, i) => {
    const spoken = f.getAttribute('aria-valuetext');
    const beside = shown[i]?.textContent.trim();
    return `${52 - Number(f.value)} ${spoken}` + (beside === spoken ? '' : ` (shows "${beside}")`);
  }).join(', ');
}
return text;)"),
                {unit})
        .toString();
}

QString RemotePage::strip(const UnitState &state, Controls controls)
{
    // Builds the text strip(unit) should give for a connected strip. For example, mode "local"
    // with levels 0 and 52 gives: Connected, faders disabled, mode local, "<localReason() text>":
    // 0 12 dB, 52 Off.
    QStringList levels;
    for (const int position : state.levels)
        levels << QStringLiteral("%1 %2").arg(position).arg(levelText(position));
    const bool local = state.mode == QStringLiteral("local");
    // Controls::Disabled wins over local mode; the local reason is still added either way.
    const QString enabled = controls == Controls::Disabled ? QStringLiteral("disabled")
        : local                                             ? QStringLiteral("faders disabled")
                                                            : QStringLiteral("enabled");
    const QString reason = local ? QStringLiteral(", \"%1\"").arg(localReason()) : QString();
    return QStringLiteral("Connected, %1, mode %2%3: %4").arg(enabled, state.mode, reason, levels.join(QStringLiteral(", ")));
}

// Equals strip(unit) for a down strip whose controls are all disabled with no mode pressed; no
// levels are listed because down strips skip them.
QString RemotePage::downStrip() { return QStringLiteral("Not connected, greyed, disabled, mode none"); }

QString RemotePage::levelText(int position)
{
    // Position 0 gives "12 dB", 12 gives "0 dB", 20 gives "-8 dB", and Off gives "Off".
    return position == Off ? QStringLiteral("Off") : QStringLiteral("%1 dB").arg(12 - position);
}

int RemotePage::positionOfText(const QString &text)
{
    // Inverse of levelText by trying every position, so "0 dB" gives 12; -1 when no position
    // renders the text.
    for (int position = 0; position <= Off; ++position) {
        if (levelText(position) == text)
            return position;
    }
    return -1;
}

QStringList RemotePage::units()
{
    QStringList names;
    // Each strip's heading text, followed by "(data-unit X)" when the heading and the data-unit
    // attribute differ, so a mismatch shows in the list.
    const QJsonArray found = m_session
                                 .script(QStringLiteral("return [...document.querySelectorAll('main section.strip')].map((s) => "
                                                        "s.querySelector('h2')?.textContent.trim() + "
                                                        "(s.dataset.unit === s.querySelector('h2')?.textContent.trim() ? '' : ' (data-unit ' + s.dataset.unit + ')'));"))
                                 .toArray();
    for (const QJsonValue &name : found)
        names << name.toString();
    return names;
}

int RemotePage::position(const QString &unit, int channel)
{
    // -1 when no fader matches, or when the script answer is not an integer.
    const QJsonValue value = m_session.script(
        QStringLiteral("const f = document.querySelector(arguments[0]); return f ? %1 - Number(f.value) : -1;").arg(Off),
        {faderSelector(unit, channel)});
    return value.toInt(-1);
}

QString RemotePage::fader(const QString &unit, int channel)
{
    return m_session.find(faderSelector(unit, channel));
}

RemotePage::Geometry RemotePage::geometry(const QString &unit, int channel)
{
    // Returns the thumb centre's offset from the fader's centre, the fader's length and the thumb
    // length (the --thumb-len style), all in pixels. For example, length 200 and thumb 20 give
    // offset -90 at position 0, 0 at 26 and 90 at 52. Any other answer gives an empty Geometry.
    const QJsonArray found = m_session
                                 .script(QStringLiteral(R"(
const fader = document.querySelector(arguments[0]);
if (!fader) return [];
const length = fader.getBoundingClientRect().height;
const cap = parseFloat(getComputedStyle(fader).getPropertyValue('--thumb-len'));
const position = %1 - Number(fader.value);
return [Math.round(cap / 2 + (length - cap) * position / %1 - length / 2), Math.round(length), Math.round(cap)];)")
                                             .arg(Off),
                                         {faderSelector(unit, channel)})
                                 .toArray();
    if (found.size() != 3)
        return {};
    return {found.at(0).toInt(), found.at(1).toInt(), found.at(2).toInt()};
}

QString RemotePage::description(const QString &unit, int channel)
{
    // This uses the Chrome DevTools Protocol: DOM.querySelector needs a node id from
    // DOM.getDocument, and getPartialAXTree then gives the fader's computed accessible
    // description.
    const int document = m_session.devTools(QStringLiteral("DOM.getDocument")).toObject().value("root").toObject().value("nodeId").toInt();
    const int node = m_session
                         .devTools(QStringLiteral("DOM.querySelector"),
                                   {{"nodeId", document},
                                    {"selector", faderSelector(unit, channel)}})
                         .toObject()
                         .value("nodeId")
                         .toInt();
    // A missing "nodeId" reads as 0, which is taken as no match.
    if (!node)
        return QStringLiteral("no such fader");
    // With fetchRelatives false, the first node returned is the fader's own.
    const QJsonArray nodes = m_session.devTools(QStringLiteral("Accessibility.getPartialAXTree"), {{"nodeId", node}, {"fetchRelatives", false}})
                                 .toObject()
                                 .value("nodes")
                                 .toArray();
    if (nodes.isEmpty())
        return QStringLiteral("not in the accessibility tree");
    return nodes.first().toObject().value("description").toObject().value("value").toString();
}

QString RemotePage::modeButton(const QString &unit, const QString &caption)
{
    // The index found by script is mapped onto findAll's list of the same selector, which relies
    // on both listing buttons in document order.
    const int index = m_session
                          .script(QStringLiteral("return [...document.querySelectorAll(arguments[0] + ' [role=group] button')]"
                                                 ".findIndex((b) => b.textContent.trim() === arguments[1]);"),
                                  {stripSelector(unit), caption})
                          .toInt(-1);
    const QStringList buttons = m_session.findAll(stripSelector(unit) + QStringLiteral(" [role=group] button"));
    return index >= 0 && index < buttons.size() ? buttons.at(index) : QString();
}

bool RemotePage::reveal(const QString &element)
{
    // Scrolling centres the element for a later click. This counts as done unless script() answers
    // an undefined value.
    return !m_session.script(QStringLiteral("arguments[0].scrollIntoView({block: 'center', inline: 'center'});"),
                             {WebSession::elementArgument(element)})
                .isUndefined();
}

QString RemotePage::link() { return m_session.script(QStringLiteral("return document.body.dataset.link ?? '';")).toString(); }

QString RemotePage::role()
{
    return m_session.script(QStringLiteral("return document.getElementById('role')?.textContent.trim() ?? '';")).toString();
}

QString RemotePage::banner()
{
    return m_session.script(QStringLiteral("const b = document.getElementById('banner');"
                                           "return b && b.getAttribute('role') === 'alert' ? b.textContent.trim() : 'no alert';"))
        .toString();
}

bool RemotePage::offline() { return m_session.script(QStringLiteral("return document.body.classList.contains('offline');")).toBool(); }

// Counts disabled controls across all strips and the scene buttons together, giving "enabled",
// "disabled" or "n of m disabled".
QString RemotePage::changeControls()
{
    return m_session
        .script(QStringLiteral(R"(
const controls = [...document.querySelectorAll(
  'main section.strip input.fader, main section.strip [role=group] button, section[aria-label=Scenes] button')];
const off = controls.filter((c) => c.disabled).length;
return off === 0 ? 'enabled' : off === controls.length ? 'disabled' : `${off} of ${controls.length} disabled`;)"))
        .toString();
}

bool RemotePage::useToken(const QString &token)
{
    const QString field = m_session.find(QStringLiteral("form input#token[type=password]"));
    // Stops at the first step that fails: no password field, typing fails, or no "Use token"
    // button.
    return !field.isEmpty() && m_session.sendKeys(field, token) && press(QStringLiteral("Use token"));
}

QStringList RemotePage::scenes()
{
    QStringList found;
    // Only top-level scene items are taken, skipping any inside an ordered list. Each item's text
    // outside buttons is joined with " | ", then its first button's aria-label and caption are
    // appended in brackets.
    const QJsonArray items = m_session
                                 .script(QStringLiteral(R"(
return [...document.querySelectorAll('section[aria-label=Scenes] li')].filter((li) => !li.closest('ol')).map((li) => {
  const texts = [];
  const walker = document.createTreeWalker(li, NodeFilter.SHOW_TEXT);
  while (walker.nextNode())
    if (!walker.currentNode.parentElement.closest('button') && walker.currentNode.textContent.trim())
      texts.push(walker.currentNode.textContent.trim());
  const button = li.querySelector('button');
  return texts.join(' | ') + (button ? ` | [${button.getAttribute('aria-label')}: ${button.textContent.trim()}]` : '');
});)"))
                                 .toArray();
    for (const QJsonValue &item : items)
        found << item.toString();
    return found;
}

QStringList RemotePage::cues()
{
    QStringList found;
    // The step marked aria-current is prefixed with "> ".
    const QJsonArray items = m_session
                                 .script(QStringLiteral("return [...document.querySelectorAll('ol[aria-label=Cues] > li')]"
                                                        ".map((li) => (li.getAttribute('aria-current') === 'step' ? '> ' : '')"
                                                        " + li.textContent.trim());"))
                                 .toArray();
    for (const QJsonValue &item : items)
        found << item.toString();
    return found;
}

QString RemotePage::result()
{
    // "no status" covers both a missing element and one without the status role.
    return m_session.script(QStringLiteral("const r = document.getElementById('result');"
                                           "return r && r.getAttribute('role') === 'status' ? r.textContent.trim() : 'no status';"))
        .toString();
}

int RemotePage::resultsShown()
{
    // The first call installs a MutationObserver on the page and returns 0; later calls return how
    // many mutation records of the result element came since then. The counter lives on window, so
    // a reload restarts it.
    return m_session
        .script(QStringLiteral(R"(
if (!window.resultsShown) {
  window.resultsShown = {count: 0};
  new MutationObserver((records) => { resultsShown.count += records.length; })
    .observe(document.getElementById('result'), {childList: true, characterData: true, subtree: true});
}
return resultsShown.count;)"))
        .toInt(-1);
}

QString RemotePage::button(const QString &name)
{
    // An aria-label, when present, is matched instead of the text, even if it is empty. The index
    // is then mapped onto findAll's list of all buttons in document order.
    const int index = m_session
                          .script(QStringLiteral("return [...document.querySelectorAll('button')].findIndex((b) => "
                                                 "(b.getAttribute('aria-label') ?? b.textContent.trim()) === arguments[0]);"),
                                  {name})
                          .toInt(-1);
    const QStringList buttons = m_session.findAll(QStringLiteral("button"));
    return index >= 0 && index < buttons.size() ? buttons.at(index) : QString();
}

bool RemotePage::press(const QString &buttonName)
{
    // False when no button has the name or the click fails.
    const QString element = button(buttonName);
    return !element.isEmpty() && m_session.click(element);
}
