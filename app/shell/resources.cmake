# The dialogs and texts of the documents, part of every resource file of the
# application: the conflict dialogs and the sync database's alerts, the filter
# dialogs, the conflict and sync-log texts, the filter dialogs' texts and the
# document package's texts.
set(TALVANE_DOCUMENT_DIALOGS
  DLOG 159 TypeConflicts ${CMAKE_SOURCE_DIR}/app/dialogs/ConflictDialogs.dlg
  DLOG 160 EditConflicts ${CMAKE_SOURCE_DIR}/app/dialogs/ConflictDialogs.dlg
  DLOG 161 Conflicts ${CMAKE_SOURCE_DIR}/app/dialogs/ConflictDialogs.dlg
  DLOG 183 SyncDBDiskFull ${CMAKE_CURRENT_LIST_DIR}/nibs/SyncDBAlerts.dlg
  DLOG 184 SyncDBWriteError ${CMAKE_CURRENT_LIST_DIR}/nibs/SyncDBAlerts.dlg
  DLOG 185 SyncDBMemory ${CMAKE_CURRENT_LIST_DIR}/nibs/SyncDBAlerts.dlg
  DLOG 180 FolderFilter ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/FolderFilter.dlg
  DLOG 181 FolderName ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/FolderFilter.dlg
  tnib 901 SyncRsrc ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/SyncRsrcFilters.nib
  tnib 902 FileType ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/FileType.nib
  # The option windows of the Options menu.
  tnib 920 SyncRsrc ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/SyncRsrcOptions.nib
  tnib 921 FastScan ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/FastScan.nib
  tnib 922 FFAlloc ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/FFAlloc.nib
  tnib 923 StartOptions ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/StartOptions.nib
  DLOG 165 ConflictOptions ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 177 Aliases ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 186 Move ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 500 AutoConnect ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 501 Retries ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 502 CheckPassword ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 503 PasswordMatches ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 504 PasswordDiffers ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 153 Completion ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 191 CopyPermissions ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 192 RunAsRoot ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 208 ScanOption ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 209 AccessCheck ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 195 CompareOptions ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 196 ClockOffsets ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 197 LargeClockOffset ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 193 TimeWindow ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 205 PastStartTime ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  DLOG 206 PreviewTimedStart ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/OptionDialogs.dlg
  # The preferences window, the recent documents and the About window.
  tnib 910 GeneralPrefs ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/GeneralPrefs.nib
  tnib 911 Defaults ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/Defaults.nib
  tnib 912 WarningsPrefs ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/WarningsPrefs.nib
  tnib 913 DiskErrors ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/DiskErrors.nib
  tnib 914 FileErrors ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/FileErrors.nib
  tnib 915 KestraneRsrc ${CMAKE_SOURCE_DIR}/app/dialogs/nibs/PrefsKestrane.nib)
# The texts of the preferences, recent-documents and About windows, in the
# program's resource file.
set(TALVANE_DIALOG_TEXTS ${CMAKE_SOURCE_DIR}/app/dialogs/PrefsTexts.rdef)
# A directory-scope list over the cache entry of the same name, so that every
# resource file built here takes the documents' texts with the defaults.
set(TALVANE_RESOURCES_DEFAULT_DEFINITIONS ${TALVANE_RESOURCES_DEFAULT_DEFINITIONS}
  ${CMAKE_SOURCE_DIR}/document/conflicts/ConflictTexts.rdef
  ${CMAKE_CURRENT_LIST_DIR}/nibs/PackageTexts.rdef
  ${CMAKE_SOURCE_DIR}/app/dialogs/FilterTexts.rdef
  ${CMAKE_SOURCE_DIR}/app/dialogs/OptionTexts.rdef)

# talvane_toolkit_definitions(<rdef> <type> <id> <name> <file> [<type> <id> <name> <file> ...])
#
# Writes the resource definitions file <rdef> holding each toolkit
# definition file (platform/toolkit/ToolkitDefinitions.h) as the resource
# <type> <id> named <name> with the file's text as its data, so that the
# resource compiler puts our nib windows ('tnib') and dialogs ('DLOG') into
# the program's resource file. Runs at configure time; an edit of a
# definition file configures again. The documents' dialogs
# (TALVANE_DOCUMENT_DIALOGS) are added to every such file.
function(talvane_toolkit_definitions rdef)
  set(out "# Generated from the toolkit definition files; do not edit.\n")
  set(args ${ARGN} ${TALVANE_DOCUMENT_DIALOGS})
  list(LENGTH args n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 4)
    math(EXPR i1 "${i} + 1")
    math(EXPR i2 "${i} + 2")
    math(EXPR i3 "${i} + 3")
    list(GET args ${i} type)
    list(GET args ${i1} id)
    list(GET args ${i2} name)
    list(GET args ${i3} file)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(READ ${file} text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n\"\n  utf8 \"" text "${text}")
    string(APPEND out "resource '${type}' ${id} \"${name}\" {\n  utf8 \"${text}\"\n}\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endforeach()
  file(WRITE ${rdef} "${out}")
endfunction()
