/* The numbers of the program's resources, controls and commands. Plain C macros, so
   that the Windows resource compiler reads this file as well as the C++ code. */
#ifndef RBFINDER_RESOURCE_IDS_H
#define RBFINDER_RESOURCE_IDS_H

#define IDB_LOGO 100
#define IDD_MAIN 200
#define IDC_DEVICE_LIST 201
#define IDM_SHOW_LOG 202
#define IDC_LOG_LABEL 203
#define IDC_LOG 204
#define IDC_HIDE_LOG 205
#define IDC_SEARCH 206
#define IDC_CLEAR_LOG 207
#define IDC_EXIT 208
#define IDI_MAIN 400

/* The device list's context menu and its commands. */
#define IDR_DEVICE_MENU 300
#define IDM_OPEN_PAGE 301
#define IDM_COPY_ADDRESS 302
#define IDM_COPY_SERIAL 303
#define IDM_DETAILS 304
#define IDM_ASK_HOST 305
#define IDM_WHY_NOTHING 306

/* The lab's small dialogs: "Ask a host...", a device's details and the diagnosis. */
#define IDD_ASK_HOST 500
#define IDC_HOST 501
#define IDD_DETAILS 510
#define IDD_DIAGNOSIS 520
#define IDC_TEXT 521
#define IDC_COPY 522

#define IDT_SEARCH 1

#endif
