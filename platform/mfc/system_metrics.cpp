// The system's metrics, from the toolkit's style.
#include <QApplication>
#include <QStyle>

#include "platform/mfc/win_types.h"

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return qApp ? QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize) : 32;
    default:
        return 0;
    }
}
