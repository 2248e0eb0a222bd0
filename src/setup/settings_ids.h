// The settings window's control IDs, shared by its resource script, its
// code and the tests' driver. Plain #defines: windres reads this too.
#pragma once

#define IDD_SETTINGS 100

#define IDC_USER_LABEL 1001
#define IDC_USER 1002
#define IDC_PASSWORD_LABEL 1003
#define IDC_PASSWORD 1004
#define IDC_SHOW_PASSWORD 1005
#define IDC_CARRIER_LABEL 1006
#define IDC_CARRIER 1007
#define IDC_STUDENT 1008
#define IDC_STUDENT_NOTE 1009
#define IDC_MODE_GROUP 1010
#define IDC_LOCAL 1011
#define IDC_ROUTER 1012
#define IDC_IP_LABEL 1013
#define IDC_IP 1014
#define IDC_MAC_LABEL 1015
#define IDC_MAC 1016
#define IDC_STATUS_GROUP 1017
#define IDC_STATE 1018
#define IDC_ACTIVITY 1019
#define IDC_MESSAGE 1020
#define IDC_LOG_LABEL 1021
#define IDC_LOG 1022
#define IDC_OPEN_LOG 1023
