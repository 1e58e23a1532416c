; The Windows installer of LDX Durori (NSIS 3, Debian's nsis). scripts/windows-package.sh
; builds it with:
;   makensis -DVERSION=1.084-N -DFILEVERSION=1.84.N.0 -DSTAGE=<folder> -DOUTFILE=<setup.exe> durori.nsi
; STAGE holds durori.exe, durori-cli.exe, README.txt and LICENSES.txt.
;
; What it does: a per-machine install (Program Files\LDX Durori, /D= chooses),
; a Start-menu shortcut, a desktop shortcut and "durori-cli on the PATH" as
; components (the desktop shortcut is ticked in the wizard, left out by a
; silent install unless /DESKTOP is given; the PATH is left alone unless the
; component is ticked or /PATH is given), the uninstaller in Settings > Apps,
; Windows Firewall rules for both programs (Private and Domain profiles),
; and the marker file that tells the programs they are installed (they then
; keep their INI file, firmware and logs in the user's AppData folders,
; which neither an upgrade nor the uninstaller touches).
;
; Every firewall command and its exit code is appended to
; %ProgramData%\LDX Durori\firewall.log (kept by the uninstaller, which adds
; its own lines). A running program stops an install, upgrade or uninstall
; before anything changes: the wizard asks to close it (Retry/Cancel), a
; silent run ends with exit code 2.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!ifndef VERSION
  !error "makensis -DVERSION=1.084-N (scripts/windows-package.sh)"
!endif
!define PRODUCT "LDX Durori"
!define PUBLISHER "LDX"
!define REGKEY "Software\LDX Durori"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\LDX Durori"
!define MARKER "durori-installed.txt"
!define RULE_WINDOW "LDX Durori"
!define RULE_CLI "LDX Durori (durori-cli)"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${REGKEY}" "InstallDir"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${FILEVERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
!define MUI_ICON "${STAGE}\durori.ico"
!define MUI_UNICON "${STAGE}\durori.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\durori.exe"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSES.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var FirewallLog

; Appends a line to the firewall log.
!macro LogLine text
  FileOpen $9 "$FirewallLog" a
  FileSeek $9 0 END
  FileWrite $9 `${text}$\r$\n`
  FileClose $9
!macroend

; Runs one netsh command, hidden, and logs it with its exit code.
!macro Netsh args
  StrCpy $5 `${args}`
  nsExec::Exec `"$SYSDIR\netsh.exe" $5`
  Pop $8
  !insertmacro LogLine "netsh $5 => $8"
!macroend

!macro FirewallSetup
  SetShellVarContext all
  CreateDirectory "$APPDATA\${PRODUCT}"
  StrCpy $FirewallLog "$APPDATA\${PRODUCT}\firewall.log"
!macroend

!macro RemoveFirewallRules
  !insertmacro Netsh 'advfirewall firewall delete rule name="${RULE_WINDOW}"'
  !insertmacro Netsh 'advfirewall firewall delete rule name="${RULE_CLI}"'
!macroend

; Stops when a program of the install folder runs: a running program's file
; cannot be opened for writing. The wizard asks to close it; a silent run
; fails cleanly (exit code 2) before anything has changed.
!macro StopWhileRunning un
  Function ${un}StopWhileRunning
    again:
    StrCpy $7 ""
    ${If} ${FileExists} "$INSTDIR\durori.exe"
      ClearErrors
      FileOpen $6 "$INSTDIR\durori.exe" a
      ${If} ${Errors}
        StrCpy $7 "durori.exe"
      ${Else}
        FileClose $6
      ${EndIf}
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\durori-cli.exe"
      ClearErrors
      FileOpen $6 "$INSTDIR\durori-cli.exe" a
      ${If} ${Errors}
        StrCpy $7 "durori-cli.exe"
      ${Else}
        FileClose $6
      ${EndIf}
    ${EndIf}
    ${If} $7 != ""
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running ($INSTDIR\$7).$\r$\n$\r$\nClose it (File > Exit, or end durori-cli), then press Retry." /SD IDCANCEL IDRETRY again
      SetErrorLevel 2
      !if "${un}" == "un."
        Abort
      !else
        Quit
      !endif
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro StopWhileRunning ""
!insertmacro StopWhileRunning "un."

Function .onInit
  SetRegView 64
  SetShellVarContext all
  ${If} ${Silent}
    ; A silent install leaves the desktop alone unless /DESKTOP asks.
    !insertmacro UnselectSection 1
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DESKTOP" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/PATH" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection 2
  ${EndIf}
FunctionEnd

Section "${PRODUCT} (required)" SecMain
  SectionIn RO
  Call StopWhileRunning
  SetOutPath "$INSTDIR"
  File "${STAGE}\durori.exe"
  File "${STAGE}\durori-cli.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSES.txt"
  FileOpen $0 "$INSTDIR\${MARKER}" w
  FileWrite $0 "Written by the ${PRODUCT} ${VERSION} installer. The programs in this folder keep their$\r$\n"
  FileWrite $0 "settings in %APPDATA%\durori\durori.ini, their firmware in %LOCALAPPDATA%\durori\gzf\$\r$\n"
  FileWrite $0 "and their log files in %LOCALAPPDATA%\durori\logs\.$\r$\n"
  FileClose $0
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${REGKEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${REGKEY}" "Version" "${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\durori.exe,0"
  WriteRegStr HKLM "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTKEY}" "EstimatedSize" "$0"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\durori.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

  ; The phones answer a broadcast with datagrams Windows Firewall drops unless
  ; a rule lets them in. Private and Domain networks only (README "Installing
  ; on Windows" tells how to add the Public profile). An upgrade replaces the
  ; rules of the version before.
  !insertmacro FirewallSetup
  !insertmacro LogLine "install ${VERSION} into $INSTDIR"
  !insertmacro RemoveFirewallRules
  !insertmacro Netsh 'advfirewall firewall add rule name="${RULE_WINDOW}" dir=in action=allow program="$INSTDIR\durori.exe" enable=yes profile=private,domain'
  !insertmacro Netsh 'advfirewall firewall add rule name="${RULE_CLI}" dir=in action=allow program="$INSTDIR\durori-cli.exe" enable=yes profile=private,domain'
SectionEnd

Section "Desktop shortcut" SecDesktop
  SetShellVarContext all
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\durori.exe"
SectionEnd

Section /o "Add durori-cli to the PATH" SecPath
  ; The machine's PATH, changed only when it fits NSIS's strings whole (a
  ; longer one would come back cut short).
  ReadRegStr $0 HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path"
  StrLen $1 $0
  IntOp $3 ${NSIS_MAX_STRLEN} - 300
  ${If} $1 > $3
    DetailPrint "The PATH is too long to change safely; add $INSTDIR to it by hand."
    MessageBox MB_OK|MB_ICONINFORMATION "The PATH is too long to change safely. Add $INSTDIR to it by hand." /SD IDOK
  ${Else}
    ${WordFind} "$0" "$INSTDIR" "E+1{" $2
    ${If} ${Errors}
      ${If} $0 == ""
        StrCpy $0 "$INSTDIR"
      ${Else}
        StrCpy $0 "$0;$INSTDIR"
      ${EndIf}
      WriteRegExpandStr HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path" "$0"
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
    ${EndIf}
    WriteRegDWORD HKLM "${REGKEY}" "AddedToPath" 1
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "The window (durori.exe), durori-cli.exe, the Start-menu entry and the firewall rules."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "A shortcut to the window on the desktop."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "Lets a command prompt start durori-cli without its folder."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The uninstaller checks first (Abort in a Section would not end it with
; the error level kept).
Function un.onInit
  SetRegView 64
  SetShellVarContext all
  Call un.StopWhileRunning
FunctionEnd

; The user's INI file, firmware and logs (AppData) stay; so does the firewall log.
Section "Uninstall"
  !insertmacro FirewallSetup
  !insertmacro LogLine "uninstall from $INSTDIR"
  !insertmacro RemoveFirewallRules

  ReadRegDWORD $0 HKLM "${REGKEY}" "AddedToPath"
  ${If} $0 == 1
    ReadRegStr $1 HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path"
    StrLen $2 $1
    IntOp $3 ${NSIS_MAX_STRLEN} - 300
    ${If} $2 < $3
      ${un.WordReplace} "$1" ";$INSTDIR" "" "+" $1
      ${un.WordReplace} "$1" "$INSTDIR" "" "+" $1
      WriteRegExpandStr HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path" "$1"
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
    ${EndIf}
  ${EndIf}

  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Delete "$INSTDIR\durori.exe"
  Delete "$INSTDIR\durori-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSES.txt"
  Delete "$INSTDIR\${MARKER}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTKEY}"
  DeleteRegKey HKLM "${REGKEY}"
SectionEnd
