/*
 * Builds a tray icon whose context-menu actions emit this object's request signals. Update fills
 * the tooltip from the current totals and sets every action's text in the current language. The
 * menu is owned through m_menu rather than by the icon, and is detached in the destructor.
 */
#include "widgets/tray_icon.h"

#include "bridge/lang_text.h"
#include "widgets/app_icon.h"

#include <QMenu>
#include <QStringList>
#include <QSystemTrayIcon>

namespace {

constexpr char kProgramName[] = "Parvex";

} // namespace

CTrayIcon::CTrayIcon(QObject* parent)
    : QObject(parent), m_menu(std::make_unique<QMenu>()), m_icon(new QSystemTrayIcon(this)) {
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    // Actions are created without text, so they stay blank until Update runs.
    const auto add = [this](const char* name, auto signal) {
        QAction* action = m_menu->addAction(QString(), this, signal);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    m_toggle = add("toggleWindow", &CTrayIcon::toggleWindowRequested);
    m_menu->addSeparator();
    m_pauseAll = add("pauseAll", &CTrayIcon::pauseAllRequested);
    m_startAll = add("startAll", &CTrayIcon::startAllRequested);
    m_menu->addSeparator();
    m_quit = add("quit", &CTrayIcon::quitRequested);
    m_icon->setIcon(AppIcon());
    m_icon->setContextMenu(m_menu.get());
    // A click on the icon itself shows or hides the window, as its first menu entry does.
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
                    emit toggleWindowRequested();
                }
            });
    // Initial texts for empty totals, with the toggle entry offering to hide the window.
    Update(TaskTotals{}, true);
}

// m_menu is destroyed before QObject deletes its child m_icon, so the icon must drop its pointer
// to the menu first.
CTrayIcon::~CTrayIcon() {
    m_icon->setContextMenu(nullptr);
}

void CTrayIcon::ShowIfAvailable() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_icon->show();
    }
}

void CTrayIcon::Update(const TaskTotals& totals, bool windowVisible) {
    // The tooltip has the program name on its first line, then one line per StatusTexts entry.
    QStringList lines{QString::fromLatin1(kProgramName)};
    for (const QString& text : StatusTexts(totals)) {
        lines << text;
    }
    m_icon->setToolTip(lines.join(u'\n'));
    m_toggle->setText(
        GetLangText(windowVisible ? lang_text::kTrayHideWindow : lang_text::kTrayShowWindow));
    m_pauseAll->setText(GetLangText(lang_text::kTrayPauseAll));
    m_startAll->setText(GetLangText(lang_text::kTrayStartAll));
    m_quit->setText(GetLangText(lang_text::kQuit));
}

// Only these two actions are ever disabled; toggle and quit stay enabled.
void CTrayIcon::EnableActions(bool pauseAll, bool startAll) {
    m_pauseAll->setEnabled(pauseAll);
    m_startAll->setEnabled(startAll);
}

QString CTrayIcon::ToolTip() const {
    return m_icon->toolTip();
}
