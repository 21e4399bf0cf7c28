; The 64-bit Windows installer of Thornwade Modulation: puts the VST3 bundle into the common VST3
; folder, where every host looks for it, and registers an uninstaller with the system's list of
; installed programs. The user's presets and settings under %APPDATA% belong to the user and are
; never touched, neither on install nor on uninstall.
;
; scripts/build-windows-installer builds it; makensis gets these definitions:
;   VERSION      the product version, e.g. 1.2.0
;   BUNDLE_DIR   the "Thornwade Modulation.vst3" bundle folder of the Windows build
;   LICENSE_FILE the licence text shown before installing
;   OUTPUT_FILE  the installer to write

!macro RequireDefinition NAME
    !ifndef ${NAME}
        !error "makensis needs -D${NAME}=..."
    !endif
!macroend
!insertmacro RequireDefinition VERSION
!insertmacro RequireDefinition BUNDLE_DIR
!insertmacro RequireDefinition LICENSE_FILE
!insertmacro RequireDefinition OUTPUT_FILE

Unicode true
Target amd64-unicode

!define PRODUCT_NAME "Thornwade Modulation"
!define PUBLISHER "Thornwade DSP"
!define BUNDLE_NAME "Thornwade Modulation.vst3"
!define UNINSTALLER "Uninstall Thornwade Modulation.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

Name "${PRODUCT_NAME} ${VERSION}"
OutFile "${OUTPUT_FILE}"
RequestExecutionLevel admin
ManifestDPIAware true
SetCompressor /SOLID lzma

; The uninstaller lives here; the bundle itself always goes to the common VST3 folder.
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT_NAME}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT_NAME} ${VERSION} Setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; An earlier install is uninstalled first, waiting for its uninstaller (which would otherwise copy
; itself away and return at once), so that nothing of the old bundle survives into the new one.
Function RemovePreviousInstall
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "UninstallString"
    ${If} $0 == ""
        Return
    ${EndIf}

    ; The string holds the uninstaller's path in quotes.
    StrCpy $1 $0 1
    ${If} $1 == '"'
        StrCpy $0 $0 "" 1
        StrCpy $0 $0 -1
    ${EndIf}

    ${If} ${FileExists} "$0"
        ${GetParent} "$0" $1
        DetailPrint "Removing the installed version"
        ExecWait '"$0" /S _?=$1'
        Delete "$0"
        RMDir "$1"
    ${EndIf}
FunctionEnd

Section "Install"
    Call RemovePreviousInstall

    ; Whatever is left of an older bundle goes, so that no stale file stays next to the new one.
    RMDir /r "$COMMONFILES64\VST3\${BUNDLE_NAME}"

    SetOutPath "$COMMONFILES64\VST3"
    File /r "${BUNDLE_DIR}"

    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    ${GetSize} "$COMMONFILES64\VST3\${BUNDLE_NAME}" "/S=0K" $0 $1 $2

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$COMMONFILES64\VST3\${BUNDLE_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes the bundle, the uninstaller and its registration. The user's presets and settings
; (%APPDATA%\Thornwade DSP, %APPDATA%\Thornwade Audio) stay for a later install.
Section "Uninstall"
    RMDir /r "$COMMONFILES64\VST3\${BUNDLE_NAME}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${PUBLISHER}"
SectionEnd
