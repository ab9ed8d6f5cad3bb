#include "program/parvex_app.h"

#include "base/secret_mask.h"
#include "bridge/app_log.h"
#include "bridge/data_folders.h"
#include "bridge/engine_bridge.h"
#include "bridge/lang_text.h"
#include "bridge/language.h"
#include "intake/link_offer.h"
#include "log/sync_my_log.h"
#include "program/single_instance.h"
#include "tracking/parvex_task_mgr.h"
#include "widgets/detail_dlg_manager.h"
#include "widgets/file_icon_list.h"
#include "widgets/message_box.h"
#include "widgets/parvex_dlg.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

CParvexApp& TheApp() {
    static CParvexApp app;
    return app;
}

namespace {

// The link among `arguments`, with a log line for it and for each ignored argument.
QString TakeLinkArgument(CSyncMyLog* log, const QStringList& arguments, const char* from) {
    QStringList ignored;
    const QString link = LinkFromArguments(arguments, ignored);
    for (const QString& line : ignored) {
        log->InfoFormat("CParvexApp: %s: %s", from, line.toUtf8().constData());
    }
    if (!link.isEmpty()) {
        log->InfoFormat("CParvexApp: %s: link %s", from,
                        MaskSecrets(link.toUtf8().toStdString()).c_str());
    }
    return link;
}

} // namespace

int CParvexApp::Run() {
    // One window per data folder: a later start hands its arguments to the running one.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    CSingleInstance instance;
    const CSingleInstance::Role role =
        instance.Start(QString::fromStdString(GetAppDataFolder()), arguments);
    if (role == CSingleInstance::Role::kHandedOver) {
        return 0;
    }

    m_log = OpenAppLog();
    ApplyStartupLanguage();
    m_log->InfoFormat("CParvexApp::Run: started, language %s", GetLanguageCode().c_str());
    if (!instance.Problem().isEmpty()) {
        // Without the guard a second window may open; the data folder's lock still holds.
        m_log->ErrorFormat("CParvexApp::Run: single instance: %s",
                           instance.Problem().toUtf8().constData());
        std::fprintf(stderr, "parvex: %s\n", instance.Problem().toLocal8Bit().constData());
    }
    FileIconList::Create();

    int exitCode = 0;
    CEngineBridge* bridge = CEngineBridge::Instance();
    if (const int code = bridge ? bridge->Start() : 0; code != 0) {
        // Another copy works on this data folder: say so instead of fighting over it.
        ShowMessage(nullptr, ErrorMessageText(GetLangText(lang_text::kDataFolderInUse), code));
        exitCode = 1;
    } else {
        auto tracker = std::make_unique<CParvexTaskMgr>(bridge);
        tracker->Start(0);
        {
            CParvexDlg window(tracker.get(), bridge);
            QObject::connect(&instance, &CSingleInstance::argumentsReceived, &window,
                             [this, &window](const QStringList& handed) {
                                 m_log->Info("CParvexApp: another start asked for the window");
                                 window.BringForward();
                                 const QString link =
                                     TakeLinkArgument(m_log, handed, "handed over");
                                 if (!link.isEmpty()) {
                                     window.OfferLink(link);
                                 }
                             });
            QObject::connect(&instance, &CSingleInstance::messageRejected, &window,
                             [this](const QString& problem) {
                                 m_log->ErrorFormat("CParvexApp: hand-over refused: %s",
                                                    problem.toUtf8().constData());
                             });
            if (const QString link = TakeLinkArgument(m_log, arguments, "command line");
                !link.isEmpty()) {
                window.OfferLink(link); // Add opens once the window is up
            }
            window.Run();
        }
        // Detail windows follow their tasks through the engine: they go before it does.
        CDetailDlgManager::Instance().CloseAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tracker.reset();
    }
    CEngineBridge::Shutdown();
    FileIconList::Destroy();
    CloseAppLog();
    return exitCode;
}
