// Dialogs: what every back end shares. The template's window is made, run and ended by
// the back end; the dialog's own steps (initialisation, data exchange, OK and Cancel)
// are the same everywhere.
#include "platform/framework/afx.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT template_id, CWnd *parent) : m_template_id(template_id), m_parent(parent) {}

CDialog::~CDialog() {
    DestroyWindow();
}

BOOL CDialog::Create(UINT template_id, CWnd *parent) {
    if (m_impl)
        return FALSE;
    m_template_id = template_id;
    m_parent = parent;
    return CreateFromTemplate(false);
}

BOOL CDialog::OnInitDialog() {
    CDataExchange exchange(this, FALSE);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange *dx) {
    (void)dx;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void DDX_Control(CDataExchange *dx, int id, CWnd &control) {
    if (!dx || !dx->m_pDlgWnd)
        return;
    if (CWnd *item = dx->m_pDlgWnd->GetDlgItem(id))
        control.attach(item->impl());
}
