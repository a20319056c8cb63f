// Resource and control ids of the main window's template and the module's resources.
#pragma once

#define IDR_MAINFRAME 128
#define IDR_MENU_ABOUT 132
#define IDD_COMDLG_DIALOG 102

#define IDC_EDIT_UNUSED 1000
#define IDC_BTN_START 1012
#define IDC_BTN_CHOOSE_FILE 1013
#define IDC_BTN_VERIFY 1014
#define IDC_BTN_RUN 1015
#define IDC_BTN_READ_VERSION 1016
#define IDC_BTN_SAVE_PARAMS 1017
#define IDC_BTN_SAVE 1018
#define IDC_BTN_UPGRADE_VERSION 1020
#define IDC_EDIT_STATUS 1027
#define IDC_COMBO_PORT 1031
#define IDC_COMBO_BAUD 1032
#define IDC_COMBO_MODEL 1041

#define ID_ABOUT_US 32779
