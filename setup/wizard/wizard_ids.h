// Dialog templates and control ids of the wizard and its dialogs (shared by the code and the
// resource script, so plain defines only).
#pragma once

#define IDD_WIZARD_DIR 106
#define IDD_WIZARD_DRX 108
#define IDD_WIZARD_SETUP 110
#define IDD_RESULT_OK 137
#define IDD_INSERT_CDROM 140
#define IDD_WIZARD_ALL_USERS 141
#define IDD_WIZARD_LICENCE 142
#define IDD_WIZARD_INFO 143

// Directory page
#define IDC_DIR_CHANGE 1006
#define IDC_DIR_EDIT 1011
#define IDC_DIR_BITMAP 1015
#define IDC_DIR_FRAME 1017
#define IDC_DIR_SPACE 1050

// DirectX page
#define IDC_DRX_VERSION 1003
#define IDC_DRX_SETUP 1004

// Install page
#define IDC_STP_PROGRESS 1008
#define IDC_STP_SOURCE 1009
#define IDC_STP_DESTINATION 1010
#define IDC_STP_BITMAP 1014
#define IDC_STP_FRAME 1018

// Result dialog: final actions 0..9 (8 and 9 swapped on purpose), message
#define IDC_RESULT_ACTION0 1023
#define IDC_RESULT_ACTION1 1024
#define IDC_RESULT_ACTION2 1025
#define IDC_RESULT_ACTION3 1026
#define IDC_RESULT_ACTION4 1027
#define IDC_RESULT_ACTION5 1028
#define IDC_RESULT_ACTION6 1029
#define IDC_RESULT_ACTION7 1030
#define IDC_RESULT_ACTION9 1031
#define IDC_RESULT_ACTION8 1032
#define IDC_RESULT_MESSAGE 1033

// Insert-disc dialog
#define IDC_CDROM_TEXT 1035

// Welcome page
#define IDC_ALL_USERS_CHECK 1036
#define IDC_WELCOME_FRAME 1037
#define IDC_WELCOME_BITMAP 1038

// Licence and information pages
#define IDC_LICENCE_AGREE 1047
#define IDC_LICENCE_DISAGREE 1048
#define IDC_LICENCE_TEXT 1049
#define IDC_INFO_TEXT 1051
