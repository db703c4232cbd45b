// The main dialog: its creation, painting and system menu.
#include "gui/quant_dlg.h"

#include <string>
#include <utility>

#include "programs/quantize_image.h"
#include "gui/about_dlg.h"
#include "gui/full_path.h"
#include "gui/icon_position.h"
#include "gui/resource.h"
#include "platform/gdiplus/device_bitmap.h"
#include "platform/mfc/resources.h"
#include "platform/mfc/win_app.h"

using pigmo::imaging::BitmapHandle;
using pigmo::quantizer::QuantizerSettings;

BEGIN_MESSAGE_MAP(CQuantDlg, CDialogEx)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_CONVERT, &CQuantDlg::OnConvertImage)
    ON_BN_CLICKED(ID_FILE_OPEN, &CQuantDlg::OnOpenImage)
END_MESSAGE_MAP()

QuantizerSettings DialogSettings() {
    QuantizerSettings settings;
    settings.alphaThreshold = kDialogAlphaThreshold;
    return settings;
}

CQuantDlg::CQuantDlg(std::string fileToOpen, const QuantizerSettings& settings)
    : CDialogEx(IDD_MAIN),
      m_appIcon(AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_APP_ICON) : nullptr),
      m_fileToOpen(std::move(fileToOpen)),
      m_settings(settings) {}

// Members go in reverse order: the result, the source, the filter text.
CQuantDlg::~CQuantDlg() = default;

BOOL CQuantDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        std::string aboutItem;
        if (AfxLoadString(IDS_ABOUT_ITEM, aboutItem) && !aboutItem.empty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUT, aboutItem.c_str());
        }
    }
    SetIcon(m_appIcon, TRUE);
    SetIcon(m_appIcon, FALSE);
    // Before the window shows: it appears with the picture, or after the
    // box that says why there is none.
    if (!m_fileToOpen.empty()) OpenImageFile(FullPath(m_fileToOpen));
    return TRUE;
}

void CQuantDlg::OnSysCommand(UINT id, LPARAM lParam) {
    if ((id & 0xFFF0) == IDM_ABOUT) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CDialogEx::OnSysCommand(id, lParam);
    }
}

void CQuantDlg::OnPaint() {
    if (!IsIconic()) {
        CDialogEx::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int iconWidth = GetSystemMetrics(SM_CXICON);
    int iconHeight = GetSystemMetrics(SM_CYICON);
    CRect client;
    GetClientRect(&client);
    dc.DrawIcon(MinimizedIconPosition(client.Width(), iconWidth), MinimizedIconPosition(client.Height(), iconHeight),
                m_appIcon);
}

HCURSOR CQuantDlg::OnQueryDragIcon() { return m_appIcon; }

void CQuantDlg::ShowBitmap(BitmapHandle& bitmap) {
    HBITMAP device = nullptr;
    // A bitmap that cannot be shown leaves the dialog colour only, not the
    // picture shown before; the failure stays latched in the handle.
    (void)bitmap.Latch(Gdiplus::GdipCreateHBITMAPFromBitmap(bitmap.NativeImage(), &device, 0));
    SetBackgroundImage(device, BACKGR_TOPLEFT, TRUE, TRUE);
}
