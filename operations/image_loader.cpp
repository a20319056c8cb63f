// Placeholder so the window links; replaced by the real handlers.
#include "app/ComDlgDlg.h"
#include "operations/image.h"
uint8_t ImageBuffer[IMAGE_BUFFER_SIZE];
uint32_t ImageLength = 0;
uint16_t BlockSize = 1024;
void CComDlgDlg::UpdateBlockSize() {}
void CComDlgDlg::OnChooseFile() {}
