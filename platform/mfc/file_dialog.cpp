// The file-open dialog.
#include "platform/mfc/file_dialog.h"

#include <cstring>

#include <QDir>
#include <QFileDialog>
#include <QStringList>

#include "platform/mfc/win_app.h"

namespace {

// "Text", "*.a;*.b" becomes "Text (*.a *.b)": Qt takes the patterns from the
// last parenthesised group and separates them by spaces.
QStringList NameFilters(const char* filter) {
    QStringList filters;
    if (!filter) return filters;
    const char* cursor = filter;
    // An empty display text ends the list, so the filter needs its second NUL or the scan runs
    // past the string.
    while (*cursor) {
        QString text = QString::fromUtf8(cursor);
        cursor += std::strlen(cursor) + 1;
        QString patterns = QString::fromUtf8(cursor);
        // When the patterns are missing, the cursor stays on the final NUL and the loop ends
        // instead of stepping beyond it.
        if (*cursor) cursor += std::strlen(cursor) + 1;
        filters << text + QStringLiteral(" (") + patterns.replace(QLatin1Char(';'), QLatin1Char(' ')) +
                       QStringLiteral(")");
    }
    return filters;
}

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExtension, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent, DWORD, BOOL)
    : open_(openFileDialog), fileName_(fileName ? fileName : ""), parent_(parent) {
    // These pointers are kept as given, unlike fileName, which is copied; the strings must live
    // until DoModal has run.
    m_ofn.lpstrDefExt = defaultExtension;
    m_ofn.Flags = flags;
    m_ofn.lpstrFilter = filter;
}

INT_PTR CFileDialog::DoModal() {
    CWnd* owner = parent_ ? parent_ : AfxGetMainWnd();
    QFileDialog dialog(owner ? owner->m_hWnd : nullptr);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Each entry reads as its text alone; Qt would repeat the patterns after it.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Only opening with OFN_FILEMUSTEXIST insists on an existing file; otherwise a new name may be
    // typed.
    dialog.setFileMode(open_ && (m_ofn.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                    : QFileDialog::AnyFile);
    // A missing directory is skipped, which leaves the dialog at its own starting place.
    if (m_ofn.lpstrInitialDir && *m_ofn.lpstrInitialDir && QDir(QString::fromUtf8(m_ofn.lpstrInitialDir)).exists())
        dialog.setDirectory(QString::fromUtf8(m_ofn.lpstrInitialDir));
    if (m_ofn.lpstrDefExt) dialog.setDefaultSuffix(QString::fromUtf8(m_ofn.lpstrDefExt));

    QStringList filters = NameFilters(m_ofn.lpstrFilter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // The test for 0 keeps the unsigned index from wrapping. An index of 2 picks filters[1];
        // one past the end falls back to the first entry.
        qsizetype index = m_ofn.nFilterIndex > 0 ? m_ofn.nFilterIndex - 1 : 0;
        dialog.selectNameFilter(filters.value(index, filters.first()));
    }
    if (!fileName_.empty()) dialog.selectFile(QString::fromUtf8(fileName_.c_str()));

    // Cancelling leaves path_ untouched, so GetPathName still returns the previous choice, or an
    // empty string if there was none.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    path_ = QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
    return IDOK;
}
