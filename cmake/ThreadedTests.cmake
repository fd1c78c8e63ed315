# Which tests the ThreadSanitizer build runs: the test files whose tests run
# code on more than one thread, listed by file name, with as much of the path
# before it as tells it from a file of the same name elsewhere (so a file
# keeps its place here when it moves to another library). A test program with
# any file listed here is labelled "<library>_threaded", and with
# TALVANE_THREADED_TESTS_ONLY (the ThreadSanitizer build of CI) it is built
# from its listed files alone, with the files of its tests/ folder that hold
# no tests (fixtures, helpers); a program with none listed is then not built.
#
# A file is listed when one of its tests starts a second thread, directly or
# through the code it calls: the copy engine's reader, writer and verify
# tasks, the iterator's read-ahead helper (a walk of a folder with 8 or more
# entries in one batch), the Apple-event receiver, the command runner's
# waiter, or threads of the test itself. A test that stays on one thread
# gains nothing from ThreadSanitizer and runs under AddressSanitizer and
# UndefinedBehaviorSanitizer only, like every test. The list was checked
# against a run of every test that recorded which of them start a thread; a
# new test that starts one belongs here with its file.

option(TALVANE_THREADED_TESTS_ONLY
  "Build only the test files that run code on more than one thread (the ThreadSanitizer build)" OFF)

set(TALVANE_THREADED_TEST_FILES
  # talvane_dialogs: runs with the settings the option windows store.
  OptionsRunTest.cpp
  # platform_core: retain and release, constant strings and date formatters
  # from many threads at once, and the per-thread memory error.
  ThreadsTest.cpp
  # platform_system: the MP tasks, queues, semaphores and critical regions;
  # a detached command's waiter thread.
  MultiprocessingTest.cpp
  # talvane_windows: the preview's folder totals come from the summary task.
  FilesToCopyTest.cpp
  FilesToCopyWindowTest.cpp
  CommandRunnerTest.cpp
  # talvane_installer: the installer registered as a process receives events.
  InstallFlowTest.cpp
  # talvane_apprun: the Finder of the tests is this process, registered.
  FinderEventsTest.cpp
  # platform_metadata: stores and vouches seen from other threads.
  metadata/tests/ConcurrencyTests.cpp
  MetadataTests.cpp
  SidecarVouchTests.cpp
  # platform_files: the read-ahead helper (walks of folders with enough
  # entries in a batch) and forks and the catalog store used from many
  # threads.
  files/tests/ConcurrencyTests.cpp
  FolderIndexTests.cpp
  ReadAheadTests.cpp
  # platform_resources: the resource chain is per thread.
  ResourcesTests.cpp
  # platform_events: the Apple-event receiver thread.
  InterProcessTest.cpp
  # talvane_foundation: the diagnostic and sync logs written from several
  # threads.
  DebugLogTest.cpp
  SyncLogTest.cpp
  # talvane_scan: the walk of whole trees, whose folders go through the
  # read-ahead helper and are opened ahead of the walk on threads of its own.
  FolderSearchRHTest.cpp
  FolderSearchRHChecksumTest.cpp
  FolderSearchRHTempFilesTest.cpp
  CheckFoldersRHTest.cpp
  MultipleItemsSearchTest.cpp
  # talvane_document: sending open-documents events starts the event
  # receiver.
  FinderOpenDocsTest.cpp
  # talvane_copy: every copy and verify run (the reader, writer and verify
  # tasks) and the walks before them.
  AliasPassTest.cpp
  ArchiveEngineTest.cpp
  ArchiveFaultSweepTest.cpp
  ArchiveRunTest.cpp
  BootRunTest.cpp
  ConflictRunTest.cpp
  LeftoverTempFilesTest.cpp
  MPCopyAnswerTest.cpp
  MPCopyDeferredReadTest.cpp
  MPCopyFaultTest.cpp
  MPCopyHandOverTest.cpp
  MPCopyRunTest.cpp
  MPVerifyAfterCopyTest.cpp
  MPVerifyRunTest.cpp
  QueueFilesLocalTest.cpp
  ShortcutCheckTest.cpp
  VerifyHandOverTest.cpp
  XattrStreamTest.cpp
  # talvane_run: whole runs, each with its copy tasks.
  RunBadNameTest.cpp
  RunCompareTest.cpp
  RunDotUnderscoreTest.cpp
  RunDriverTest.cpp
  RunExcludedFolderTest.cpp
  RunFaultSweepTest.cpp
  RunItemErrorTest.cpp
  RunKillTest.cpp
  RunLeftoverTempTest.cpp
  RunLinkTest.cpp
  RunLongPathTest.cpp
  RunNameClashTest.cpp
  RunNewFolderTest.cpp
  RunSourceFaultTest.cpp
  RunSpaceTest.cpp
  RunSwappedFolderTest.cpp
  RunSyncLogTest.cpp
  RunTwoWayTest.cpp
  SyncRunTest.cpp
  # talvane_app: the Apple-event receiver thread, and runs of the engine
  # behind the program's run controller.
  InterProcessAppTest.cpp
  EngineRunControllerTest.cpp
  # talvane_rootlink: a tool started with rights is reaped by a thread of its own.
  DaemonClientTest.cpp
  # talvane_companion: the Apple-event receiver of a registered process.
  InstallAndUninstallTest.cpp
  CompanionLinkTest.cpp
  ScheduleListTest.cpp
  RunViewsAndDialogsTest.cpp
  # talvane_roothelper: the application's answers come from a thread of the test.
  ShmCallbacksTest.cpp
  # Not listed, on one thread throughout: platform_base, platform_aliases,
  # platform_toolkit, talvane_shell and talvane_editconflict, and the files
  # of the libraries above that are not named (their code is the one-thread
  # part: parsing, records, names, queues built without running a copy).
)

# talvane_threaded_tests(<tests-var> <threaded-var>): sets <threaded-var> to
# TRUE when a file of the list in <tests-var> is listed above, and with
# TALVANE_THREADED_TESTS_ONLY narrows <tests-var> to the listed files and the
# files without tests (or to nothing when none is listed). The listed files
# come first, then the files without tests, in every build: batched
# compilation (cmake/UnityBuild.cmake) groups files in this order, so the
# ThreadSanitizer build's batches are the leading batches of every other
# build, and a file that shares a batch without trouble in one shares it in
# both.
function(talvane_threaded_tests tests_var threaded_var)
  set(kept)
  set(helpers)
  set(others)
  set(threaded FALSE)
  foreach(test ${${tests_var}})
    talvane_listed_file(${test} "${TALVANE_THREADED_TEST_FILES}" entry)
    if(entry)
      set(threaded TRUE)
      list(APPEND kept ${test})
      set_property(GLOBAL APPEND PROPERTY TALVANE_THREADED_TEST_FILES_FOUND ${entry})
    else()
      file(STRINGS ${test} cases REGEX "^[ \t]*(TYPED_)?TEST(_F|_P)?[ \t]*\\(")
      if(cases)
        list(APPEND others ${test})
      else()
        list(APPEND helpers ${test})
      endif()
    endif()
  endforeach()
  if(NOT TALVANE_THREADED_TESTS_ONLY)
    set(${tests_var} ${kept} ${helpers} ${others} PARENT_SCOPE)
  elseif(threaded)
    set(${tests_var} ${kept} ${helpers} PARENT_SCOPE)
  else()
    set(${tests_var} "" PARENT_SCOPE)
  endif()
  set(${threaded_var} ${threaded} PARENT_SCOPE)
endfunction()

# Fails the configuration when a listed file is in no library's tests/ folder,
# so a renamed or removed file never drops out of the ThreadSanitizer run
# unnoticed. Runs once every library is added (and only with the tests).
function(talvane_check_threaded_tests)
  if(NOT TALVANE_TESTS)
    return()
  endif()
  get_property(found GLOBAL PROPERTY TALVANE_THREADED_TEST_FILES_FOUND)
  set(missing)
  foreach(name ${TALVANE_THREADED_TEST_FILES})
    list(FIND found ${name} at)
    if(at EQUAL -1)
      list(APPEND missing ${name})
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "cmake/ThreadedTests.cmake lists test files no library has: ${missing}")
  endif()
endfunction()
