; Windows installer of Veskaro, for NSIS 3 (Debian's nsis: makensis runs on Linux).
;
;   makensis -DSTAGE=<folder> -DVERSION=<x.y.z.w> -DOUTFILE=<folder>/veskaro-<x.y.z.w>-setup.exe
;            [-DICON=<veskaro.ico>] veskaro.nsi
;
; STAGE holds what goes into the program folder: veskaro.exe, veskaro-register.exe,
; veskaro-verify.exe, the .qm translations, and the DLLs and Qt plugins that
; packaging/windows/collect-runtime.sh copies in. ICON is the veskaro.ico that
; packaging/windows/windows.cmake renders; without it the installer keeps NSIS's icon.
; makensis works in this script's folder: give STAGE, OUTFILE and ICON as absolute paths.
; Runs silently with /S (installer and uninstaller alike).
;
; The uninstaller deletes the files the installer put into the program folder, its Start-menu
; shortcuts and its uninstall entry. The user's settings (HKCU\Software\Korvel) and the
; inspections in the documents folder are the user's and stay.

Unicode true
Target amd64-unicode

!ifndef STAGE
  !error "Give the staging folder: -DSTAGE=<folder>"
!endif
!ifndef VERSION
  !error "Give the four-part version: -DVERSION=<x.y.z.w>"
!endif
; No default: a bare name would land in this script's folder, inside the sources.
!ifndef OUTFILE
  !error "Give the installer's path: -DOUTFILE=<folder>/veskaro-${VERSION}-setup.exe"
!endif
!if ! /FileExists "${STAGE}\veskaro.exe"
  !error "${STAGE} has no veskaro.exe"
!endif
!if ! /FileExists "${STAGE}\veskaro-register.exe"
  !error "${STAGE} has no veskaro-register.exe"
!endif
!if ! /FileExists "${STAGE}\veskaro-verify.exe"
  !error "${STAGE} has no veskaro-verify.exe"
!endif
; The emulator needs Linux pseudo-terminals: it is no part of the Windows package.
!if /FileExists "${STAGE}\veskaro-tester.exe"
  !error "${STAGE} holds veskaro-tester.exe, which is not shipped on Windows"
!endif

!define LICENSE_FILE "../../LICENSE"
!searchparse /file "${LICENSE_FILE}" "Copyright " COPYRIGHT_REST
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Veskaro"
!define MENU_FOLDER "$SMPROGRAMS\Veskaro"
!define REGISTER_NAME_JA "検査台帳"
!define REGISTER_NAME_EN "Inspection register"
!define REGISTER_NAME_ZH_TW "檢測登記簿"
!define REGISTER_NAME_ZH_CN "检测登记簿"

Name "Veskaro"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Veskaro"
; An upgrade goes where the last version went.
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
RequestExecutionLevel admin
ManifestDPIAware true
SetCompressor /SOLID lzma
BrandingText "Veskaro ${VERSION}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
; The uninstaller speaks the language the installer was run in.
!define MUI_LANGDLL_REGISTRY_ROOT HKLM
!define MUI_LANGDLL_REGISTRY_KEY "${UNINST_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"
!define MUI_LANGDLL_ALWAYSSHOW

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; English first: it is the language of a system whose language is none of these, as in the program.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "TradChinese"
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_RESERVEFILE_LANGDLL

; Names and comments as the Linux launchers have them.
LangString REGISTER_NAME ${LANG_ENGLISH} "${REGISTER_NAME_EN}"
LangString REGISTER_NAME ${LANG_JAPANESE} "${REGISTER_NAME_JA}"
LangString REGISTER_NAME ${LANG_TRADCHINESE} "${REGISTER_NAME_ZH_TW}"
LangString REGISTER_NAME ${LANG_SIMPCHINESE} "${REGISTER_NAME_ZH_CN}"
LangString VESKARO_COMMENT ${LANG_ENGLISH} "Watch, save and print the inspections of a PLX-240 leak tester"
LangString VESKARO_COMMENT ${LANG_JAPANESE} "漏洩検査器 PLX-240 の検査を受信して表示し、保存・印刷します"
LangString VESKARO_COMMENT ${LANG_TRADCHINESE} "接收、顯示、儲存並列印 PLX-240 洩漏檢測儀的檢測"
LangString VESKARO_COMMENT ${LANG_SIMPCHINESE} "接收、显示、保存并打印 PLX-240 泄漏检测仪的检测"
LangString REGISTER_COMMENT ${LANG_ENGLISH} "Veskaro: list, filter and total saved leak inspections and write their PDF reports"
LangString REGISTER_COMMENT ${LANG_JAPANESE} "Veskaro：保存した漏洩検査の一覧、集計と PDF 報告書"
LangString REGISTER_COMMENT ${LANG_TRADCHINESE} "Veskaro：已儲存洩漏檢測的一覽、統計與 PDF 報告"
LangString REGISTER_COMMENT ${LANG_SIMPCHINESE} "Veskaro：已保存泄漏检测的一览、统计与 PDF 报告"
LangString NEED_ADMIN ${LANG_ENGLISH} "Veskaro is installed for all users of this computer, which needs administrator rights."
LangString NEED_ADMIN ${LANG_JAPANESE} "Veskaro はこのコンピューターのすべてのユーザーにインストールするため、管理者の権限が必要です。"
LangString NEED_ADMIN ${LANG_TRADCHINESE} "Veskaro 會安裝給這部電腦的所有使用者，需要系統管理員權限。"
LangString NEED_ADMIN ${LANG_SIMPCHINESE} "Veskaro 将为这台计算机的所有用户安装，需要管理员权限。"
LangString IN_USE ${LANG_ENGLISH} "$R9 is running. Close it, then choose Retry."
LangString IN_USE ${LANG_JAPANESE} "$R9 が実行中です。終了してから［再試行］を押してください。"
LangString IN_USE ${LANG_TRADCHINESE} "$R9 正在執行。請將它關閉後再按「重試」。"
LangString IN_USE ${LANG_SIMPCHINESE} "$R9 正在运行。请将它关闭后再点“重试”。"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Veskaro"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "Korvel"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Veskaro Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright ${COPYRIGHT_REST}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductName" "Veskaro"
VIAddVersionKey /LANG=${LANG_JAPANESE} "CompanyName" "Korvel"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileDescription" "Veskaro セットアップ"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "LegalCopyright" "Copyright ${COPYRIGHT_REST}"

; The uninstaller's list of the staged files and folders, made here so that it deletes exactly
; what File /r puts in: files first, then folders, deepest first. (makensis turns backslashes
; into slashes in a command, so the command has none; the macros turn the slashes back.)
!tempfile STAGED_LIST
!system `cd "${STAGE}" && { find . -type f | LC_ALL=C sort | sed -e 's|^[.]/||' -e 's|.*|!insertmacro VeskaroRemoveFile "&"|'; find . -mindepth 1 -depth -type d | sed -e 's|^[.]/||' -e 's|.*|!insertmacro VeskaroRemoveFolder "&"|'; } > "${STAGED_LIST}"` = 0

!macro VeskaroRemoveFile PATH
  !searchreplace _VESKARO_PATH "${PATH}" "/" "\"
  Delete "$INSTDIR\${_VESKARO_PATH}"
  !undef _VESKARO_PATH
!macroend
!macro VeskaroRemoveFolder PATH
  !searchreplace _VESKARO_PATH "${PATH}" "/" "\"
  RMDir "$INSTDIR\${_VESKARO_PATH}"
  !undef _VESKARO_PATH
!macroend

; A running program keeps its file locked: opening it for writing fails.
!macro _VeskaroCheckRunning FOLDER FILE
  ${If} ${FileExists} "${FOLDER}\${FILE}"
    ClearErrors
    FileOpen $R8 "${FOLDER}\${FILE}" a
    ${If} ${Errors}
      StrCpy $R9 "${FILE}"
    ${Else}
      FileClose $R8
    ${EndIf}
  ${EndIf}
!macroend

; Waits until none of the programs in FOLDER runs, or stops (in a silent run, at once).
!macro VeskaroRequireClosed FOLDER
  ${Do}
    StrCpy $R9 ""
    !insertmacro _VeskaroCheckRunning "${FOLDER}" "veskaro.exe"
    !insertmacro _VeskaroCheckRunning "${FOLDER}" "veskaro-register.exe"
    !insertmacro _VeskaroCheckRunning "${FOLDER}" "veskaro-verify.exe"
    ${If} $R9 == ""
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(IN_USE)" /SD IDCANCEL IDRETRY +3
    SetErrorLevel 2 ; NSIS's code for a run the script stopped, which Abort alone does not set
    Abort "$(IN_USE)"
  ${Loop}
!macroend

; Every name the register's shortcut may have been given, whatever the language of that install.
!macro VeskaroDeleteShortcuts
  Delete "${MENU_FOLDER}\Veskaro.lnk"
  Delete "${MENU_FOLDER}\${REGISTER_NAME_JA}.lnk"
  Delete "${MENU_FOLDER}\${REGISTER_NAME_EN}.lnk"
  Delete "${MENU_FOLDER}\${REGISTER_NAME_ZH_TW}.lnk"
  Delete "${MENU_FOLDER}\${REGISTER_NAME_ZH_CN}.lnk"
  RMDir "${MENU_FOLDER}"
!macroend

!macro VeskaroRequireAdmin
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_OK|MB_ICONSTOP "$(NEED_ADMIN)" /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetRegView 64
  SetShellVarContext all
  !insertmacro MUI_LANGDLL_DISPLAY
  !insertmacro VeskaroRequireAdmin
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  !insertmacro MUI_UNGETLANGUAGE
  !insertmacro VeskaroRequireAdmin
FunctionEnd

Section "Veskaro" SecMain
  SectionIn RO

  ; An earlier version is removed by its own uninstaller, so that none of its files stays behind
  ; among the new ones; it runs in place (_?=) and is deleted here afterwards.
  ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    !insertmacro VeskaroRequireClosed "$0"
    DetailPrint "Uninstalling the version in $0"
    ExecWait '"$0\uninstall.exe" /S _?=$0' $1
    ${If} $1 != 0
      DetailPrint "The earlier uninstaller ended with $1; its files are overwritten"
    ${EndIf}
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
  !insertmacro VeskaroRequireClosed "$INSTDIR"

  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*"
  File "/oname=LICENSE.txt" "${LICENSE_FILE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  !insertmacro VeskaroDeleteShortcuts
  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\Veskaro.lnk" "$INSTDIR\veskaro.exe" "" \
    "$INSTDIR\veskaro.exe" 0 SW_SHOWNORMAL "" "$(VESKARO_COMMENT)"
  CreateShortcut "${MENU_FOLDER}\$(REGISTER_NAME).lnk" "$INSTDIR\veskaro-register.exe" "" \
    "$INSTDIR\veskaro-register.exe" 0 SW_SHOWNORMAL "" "$(REGISTER_COMMENT)"

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Veskaro"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "Korvel"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\veskaro.exe,0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ; A silent install shows no pages, so the language is kept here rather than by the last page.
  WriteRegStr HKLM "${UNINST_KEY}" "InstallerLanguage" "$LANGUAGE"
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  !insertmacro VeskaroRequireClosed "$INSTDIR"
  !insertmacro VeskaroDeleteShortcuts
  !include "${STAGED_LIST}"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: anything the user put into the folder stays, and so does the folder then.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd

!delfile "${STAGED_LIST}"
