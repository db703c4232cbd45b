// The dialog program's message box: modal over the main window, OK only,
// captioned with the application's title.
#include <cstdio>

#include <QApplication>
#include <QMessageBox>

#include "platform/mfc/message_box.h"
#include "platform/mfc/win_app.h"

namespace {

QMessageBox::Icon IconFor(std::uint32_t type) {
    switch (type & 0xF0) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case 0x40: return QMessageBox::Information;
    default: return QMessageBox::Warning;  // also when no icon is asked for
    }
}

}  // namespace

int AfxMessageBox(const char* text, std::uint32_t type, std::uint32_t) {
    if (!qApp) {
        std::fprintf(stderr, "%s\n", text ? text : "");
        return IDOK;
    }
    CWinApp* app = AfxGetApp();
    CWnd* mainWnd = AfxGetMainWnd();
    QString title = app ? QString::fromUtf8(app->m_pszAppName) : QApplication::applicationName();
    QMessageBox box(IconFor(type), title, QString::fromUtf8(text ? text : ""), QMessageBox::Ok,
                    mainWnd ? mainWnd->m_hWnd : nullptr);
    box.exec();
    return IDOK;
}
