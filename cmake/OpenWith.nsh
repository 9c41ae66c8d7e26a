; "Open with" for SolidWorks material files, the way Windows asks of a program that does not take
; the file type over: a ProgID of our own listed under the type's OpenWithProgids, and an
; Applications entry with the types it supports and its name. Per machine (Software\Classes under
; HKLM), as the installer is. The uninstaller removes exactly these and leaves the type's key to
; whoever else uses it (SolidWorks itself).
!define VELTRANA_PROGID "Veltrana.MaterialImporter.sldmat"
!define VELTRANA_APP_KEY "Software\Classes\Applications\veltrana-importer.exe"

!macro VeltranaRegisterOpenWith
  WriteRegStr HKLM "Software\Classes\${VELTRANA_PROGID}" "" "SolidWorks material library"
  WriteRegStr HKLM "Software\Classes\${VELTRANA_PROGID}\DefaultIcon" "" "$INSTDIR\bin\veltrana-importer.exe,0"
  ; "--": a file whose name starts with "-" is still a file.
  WriteRegStr HKLM "Software\Classes\${VELTRANA_PROGID}\shell\open\command" "" '"$INSTDIR\bin\veltrana-importer.exe" -- "%1"'
  WriteRegStr HKLM "Software\Classes\.sldmat\OpenWithProgids" "${VELTRANA_PROGID}" ""
  WriteRegStr HKLM "${VELTRANA_APP_KEY}" "FriendlyAppName" "Veltrana Material Importer"
  WriteRegStr HKLM "${VELTRANA_APP_KEY}\SupportedTypes" ".sldmat" ""
  WriteRegStr HKLM "${VELTRANA_APP_KEY}\shell\open\command" "" '"$INSTDIR\bin\veltrana-importer.exe" -- "%1"'
  ; SHCNE_ASSOCCHANGED: Explorer reads the associations again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

; Deletes the key when nothing is left in it: no subkey, no value, no default value. (DeleteRegKey
; /ifempty alone would delete a key that still holds values.)
!macro VeltranaDeleteKeyIfEmpty KEY
  Push $0
  ClearErrors
  EnumRegKey $0 HKLM "${KEY}" 0
  StrCmp $0 "" 0 +7
  EnumRegValue $0 HKLM "${KEY}" 0
  StrCmp $0 "" 0 +5
  ClearErrors
  ReadRegStr $0 HKLM "${KEY}" ""
  IfErrors 0 +2
  DeleteRegKey /ifempty HKLM "${KEY}"
  Pop $0
!macroend

!macro VeltranaUnregisterOpenWith
  DeleteRegValue HKLM "Software\Classes\.sldmat\OpenWithProgids" "${VELTRANA_PROGID}"
  !insertmacro VeltranaDeleteKeyIfEmpty "Software\Classes\.sldmat\OpenWithProgids"
  !insertmacro VeltranaDeleteKeyIfEmpty "Software\Classes\.sldmat"
  DeleteRegKey HKLM "Software\Classes\${VELTRANA_PROGID}"
  DeleteRegKey HKLM "${VELTRANA_APP_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend
