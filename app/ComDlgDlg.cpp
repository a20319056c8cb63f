// The main window: its construction and initialisation, the status line with its
// countdown, painting while minimised, About, Cancel, and the message map that routes every
// control of the window to its handler.
#include "app/ComDlgDlg.h"
#include "app/window_image.h"
#include "protocol/crc16.h"
#include "res/module_resources.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int32_t StatusTicks = 0;
char StatusBuffer[STATUS_BUFFER_SIZE];

// A count above STATUS_KEEP passes through STATUS_KEEP on its way down; only a text shown
// with STATUS_KEEP itself is kept. Without this a text shown for 10000 ticks would stay.
static bool StatusCountedIntoKeep = false;

// The window is built from the module's resources, so they are known before any window.
[[maybe_unused]] static const bool ResourcesRegistered = AfxRegisterResources(&ModuleResources);

static const char AboutText[] = "                     软件版本1.0\r\n"
                                "更多信息请访问：https://www.example.com";

BEGIN_MESSAGE_MAP(CComDlgDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDOK, OnOpenClosePort)
ON_WM_TIMER()
ON_COMMAND(ID_ABOUT_US, OnAbout)
ON_BN_CLICKED(IDC_BTN_SAVE_PARAMS, SendSaveParams)
ON_BN_CLICKED(IDC_BTN_START, OnStartUpgrade)
ON_BN_CLICKED(IDC_BTN_CHOOSE_FILE, OnChooseFile)
ON_BN_CLICKED(IDC_BTN_VERIFY, SendVerify)
ON_BN_CLICKED(IDC_BTN_RUN, SendRun)
ON_BN_CLICKED(IDC_BTN_READ_VERSION, SendReadVersion)
ON_BN_CLICKED(IDC_BTN_SAVE, OnSave)
ON_BN_CLICKED(IDC_BTN_UPGRADE_VERSION, SendUpgradeVersion)
ON_MESSAGE(WM_PORT_DATA, OnPortData)
ON_CBN_DROPDOWN(IDC_COMBO_PORT, OnPortListDropDown)
ON_WM_ACTIVATE()
ON_WM_DROPFILES()
END_MESSAGE_MAP()

CComDlgDlg::CComDlgDlg(CWnd *parent)
    : CDialog(IDD, parent), m_Port(*this, WindowImage) {
    m_hIcon = AfxLoadIcon(IDR_MAINFRAME);
}

// The window goes before the members do, so that no handler runs on a half-destroyed
// window; the port then closes with m_Port.
CComDlgDlg::~CComDlgDlg() {
    DestroyWindow();
}

void CComDlgDlg::DoDataExchange(CDataExchange *dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_COMBO_BAUD, m_cbBaud);
    DDX_Control(dx, IDC_COMBO_PORT, m_cbPort);
    DDX_Control(dx, IDC_EDIT_STATUS, m_editStatus);
    DDX_Control(dx, IDC_COMBO_MODEL, m_cbModel);
}

BOOL CComDlgDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    WindowImage.Clear();

    SetTimer(TIMER_STATUS, 100, nullptr);
    SetTimer(TIMER_TRANSFER, 10, nullptr);

    m_cbPort.SetCurSel(0);
    m_cbBaud.SetCurSel(4);  // 19200
    m_cbModel.SetCurSel(8); // QZ-Kite
    FillPortList();
    DragAcceptFiles(TRUE);
    return TRUE;
}

// ---- Status line ----------------------------------------------------------------------------

void CComDlgDlg::ShowStatus(const char *text, int32_t ticks) {
    StatusTicks = ticks;
    StatusCountedIntoKeep = false;
    m_editStatus.SetWindowText(text);
}

// A text cut at the end of the buffer would end in part of a character; that part goes.
static void DropIncompleteCharacter(char *text, size_t length) {
    size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0u) == 0x80u)
        --start;
    if (start == 0)
        return;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const size_t expected = lead >= 0xF0u ? 4 : lead >= 0xE0u ? 3 : lead >= 0xC0u ? 2 : 1;
    if (length - (start - 1) < expected)
        text[start - 1] = '\0';
}

void CComDlgDlg::ShowStatusFormat(int32_t ticks, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(StatusBuffer, sizeof StatusBuffer, format, args);
    va_end(args);
    if (needed < 0)
        StatusBuffer[0] = '\0';
    else if (static_cast<size_t>(needed) >= sizeof StatusBuffer)
        DropIncompleteCharacter(StatusBuffer, std::strlen(StatusBuffer));
    ShowStatus(StatusBuffer, ticks);
}

void CComDlgDlg::OnTimer(UINT_PTR id) {
    if (id == TIMER_STATUS) {
        int32_t ticks = StatusTicks;
        if (ticks > 0 && (ticks != STATUS_KEEP || StatusCountedIntoKeep)) {
            StatusTicks = --ticks;
            StatusCountedIntoKeep = ticks == STATUS_KEEP;
            if (ticks == 0)
                m_editStatus.SetWindowText("");
        }
    } else if (id == TIMER_TRANSFER) {
        m_Port.Tick();
        CloseLostPort();
    }
    CDialog::OnTimer(id);
}

// ---- The session's port ----------------------------------------------------------------------

// The receive thread only says that bytes wait; here one read takes them into the session,
// which acts on each valid reply. Bytes still waiting bring another message.
LRESULT CComDlgDlg::OnPortData(WPARAM, LPARAM) {
    m_Port.ReadWaiting(1);
    CloseLostPort();
    return 0;
}

void CComDlgDlg::OnStartUpgrade() {
    if (!m_Port.IsOpen()) {
        ShowStatus("串口未打开，请先打开串口！", STATUS_KEEP);
        return;
    }
    m_Port.Session().StartUpgrade();
}

// Every ending is named on the status line; it is also kept for the scripted runs.
void CComDlgDlg::OnOutcome(const UpgradeReport &report) {
    m_bOutcomeReported = true;
    m_LastOutcome = report;
    ShowStatus(OutcomeText(report));
}

void CComDlgDlg::OnStartRefused(StartRefusal why) {
    ShowStatus(StartRefusedText(why));
}

void CComDlgDlg::OnBlockAcknowledged(int32_t done, int32_t count) {
    ShowStatus(BlockAcknowledgedText(done, count));
}

void CComDlgDlg::OnVersion(uint8_t model_code, uint8_t version_byte) {
    ShowStatus(VersionText(model_code, version_byte));
}

void CComDlgDlg::OnDeviceCrc(uint16_t device_crc, uint16_t image_crc, bool matches) {
    ShowStatus(DeviceCrcText(device_crc, image_crc, matches));
}

void CComDlgDlg::OnConnected() {
    ShowStatus(ConnectedText());
}

// ---- The window's own handlers ----------------------------------------------------------------

void CComDlgDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int icon_width = GetSystemMetrics(SM_CXICON);
    const int icon_height = GetSystemMetrics(SM_CYICON);
    CRect client;
    GetClientRect(&client);
    dc.DrawIcon(CentredIconOffset(client.Width(), icon_width),
                CentredIconOffset(client.Height(), icon_height), m_hIcon);
}

HICON CComDlgDlg::OnQueryDragIcon() {
    return m_hIcon;
}

void CComDlgDlg::OnAbout() {
    MessageBox(AboutText, "关于我们", MB_OK);
}

void CComDlgDlg::OnCancel() {
    CDialog::OnCancel();
}

// The hidden "保存" button has no work to do.
void CComDlgDlg::OnSave() {}
