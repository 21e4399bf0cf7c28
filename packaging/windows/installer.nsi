; The 64-bit Windows installer of Thornwade Modulation: puts the VST3 bundle into the common VST3
; folder, where every host looks for it, the user guide into the install folder with an entry in
; the Start menu, and registers an uninstaller with the system's list of installed programs, with
; the guide as its help link. The user's presets and settings under %APPDATA% belong to the user
; and are never touched, neither on install nor on uninstall.
;
; scripts/build-windows-installer builds it; makensis gets these definitions:
;   VERSION        the product version, e.g. 1.2.0
;   BUNDLE_DIR     the "Thornwade Modulation.vst3" bundle folder of the Windows build
;   GUIDE_FILE     the user guide, one HTML file (scripts/user-guide-html)
;   PICTURE_FILE   the welcome and finish pages' picture, drawn from the faceplate (164 x 314 BMP)
;   ICON_FILE      the installer's and uninstaller's icon, the knob cap of the desktop icon
;   LICENSE_FILE   the licence text shown before installing
;   OUTPUT_FILE    the installer to write

!macro RequireDefinition NAME
    !ifndef ${NAME}
        !error "makensis needs -D${NAME}=..."
    !endif
!macroend
!insertmacro RequireDefinition VERSION
!insertmacro RequireDefinition BUNDLE_DIR
!insertmacro RequireDefinition GUIDE_FILE
!insertmacro RequireDefinition PICTURE_FILE
!insertmacro RequireDefinition ICON_FILE
!insertmacro RequireDefinition LICENSE_FILE
!insertmacro RequireDefinition OUTPUT_FILE

Unicode true
Target amd64-unicode

!define PRODUCT_NAME "Thornwade Modulation"
!define PUBLISHER "Thornwade DSP"
!define BUNDLE_NAME "Thornwade Modulation.vst3"
!define UNINSTALLER "Uninstall Thornwade Modulation.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"
!define GUIDE "user-guide.html"
!define GUIDE_SHORTCUT "${PRODUCT_NAME} user guide.lnk"

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

Name "${PRODUCT_NAME} ${VERSION}"
OutFile "${OUTPUT_FILE}"
RequestExecutionLevel admin
ManifestDPIAware true
SetCompressor /SOLID lzma

; The uninstaller and the user guide live here; the bundle itself always goes to the common VST3
; folder. The plug-in finds the guide here from where its bundle is.
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT_NAME}"

; The bundle's folder, which the uninstaller names as the one it removes.
Var BundleFolder

; The maker's name and the product's icon where the installer's own would stand.
BrandingText "${PUBLISHER}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT_NAME} ${VERSION} Setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PICTURE_FILE}"

!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT_NAME} ${VERSION}, the stereo modulation effect, as a VST3 plug-in for 64-bit hosts, with its user guide.$\r$\n$\r$\nPlease close your host (your audio program) before you go on.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TEXT "The plug-in is installed in$\r$\n$BundleFolder,$\r$\nwhere every VST3 host looks.$\r$\n$\r$\nIf your host does not list it yet, let it rescan its plug-ins. The user guide is in the Start menu."
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\${GUIDE}"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Open the user guide"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT_NAME} ${VERSION} will be removed from this computer: the plug-in's folder below, and the user guide, its Start-menu entry and this uninstaller from $INSTDIR. Your presets and settings stay. Please close your host first."
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Plug-in folder:"
!define MUI_UNCONFIRMPAGE_VARIABLE $BundleFolder
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetRegView 64
    SetShellVarContext all
    StrCpy $BundleFolder "$COMMONFILES64\VST3\${BUNDLE_NAME}"
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    StrCpy $BundleFolder "$COMMONFILES64\VST3\${BUNDLE_NAME}"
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
    RMDir /r "$BundleFolder"

    SetOutPath "$COMMONFILES64\VST3"
    File /r "${BUNDLE_DIR}"

    SetOutPath "$INSTDIR"
    File "/oname=${GUIDE}" "${GUIDE_FILE}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    CreateShortcut "$SMPROGRAMS\${GUIDE_SHORTCUT}" "$INSTDIR\${GUIDE}"

    ; What the programs list shows as the size: the bundle and the install folder.
    ${GetSize} "$BundleFolder" "/S=0K" $0 $1 $2
    ${GetSize} "$INSTDIR" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$BundleFolder"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "$INSTDIR\${GUIDE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes the bundle, the guide with its Start-menu entry, the uninstaller and its registration.
; The user's presets and settings (%APPDATA%\Thornwade DSP, %APPDATA%\Thornwade Audio) stay for a
; later install.
Section "Uninstall"
    RMDir /r "$BundleFolder"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    Delete "$SMPROGRAMS\${GUIDE_SHORTCUT}"
    Delete "$INSTDIR\${GUIDE}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${PUBLISHER}"
SectionEnd
