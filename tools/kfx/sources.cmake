# The kfx tool's sources, room by room, for the root CMakeLists.txt. The
# library part (kfx_tool_core) is what the tests link; the commands, which
# own the options of the command line, go into the executable only.
set(kfx_tool_dir ${CMAKE_CURRENT_LIST_DIR})

# call/: loading the library as the host does, one call, a scripted run.
set(kfx_tool_call_sources
  call/host.cc call/library_log.cc call/not_kept.cc call/stock_codes.cc call/pe_version.cc
  call/run.cc call/interrupt.cc)
# script/: the script language of `kfx run` and the bars it reads.
set(kfx_tool_script_sources script/script.cc script/bars.cc)
# show/: the data folder read into a model and rendered as text or JSON.
set(kfx_tool_show_sources
  show/show.cc show/show_model.cc show/show_notes.cc show/show_text.cc show/show_json.cc)
# backup/: backup and restore, with the files they copy and check.
set(kfx_tool_backup_sources
  backup/sha256.cc backup/data_files.cc backup/stamped_read.cc backup/data_hold.cc
  backup/backup_list.cc backup/backup.cc backup/restore.cc)
# init/: the host folder's layout.
set(kfx_tool_init_sources init/host_layout.cc)
# help/: the usage, the words of a usage error, an export's help from the guides.
set(kfx_tool_help_sources help/markdown.cc help/export_help.cc help/usage.cc)
# text/: the tool's messages in each language, tables, progress and the console.
set(kfx_tool_text_sources
  text/progress.cc text/console.cc text/table.cc text/fmt_library.cc text/messages.cc
  text/letter_case.cc)
# system/: what the tool asks of the operating system, one file per platform.
if(WIN32)
  set(kfx_tool_system_sources system/system_win32.cc system/host_win32.cc
      system/console_win32.cc system/interrupt_win32.cc)
else()
  set(kfx_tool_system_sources system/system_posix.cc system/host_posix.cc
      system/console_posix.cc system/interrupt_posix.cc)
endif()

# The commands, their table (main.cc) and what they share.
set(kfx_tool_command_sources
  main.cc
  call/call_command.cc call/run_command.cc call/end_of_load.cc call/export_named.cc
  show/show_command.cc
  backup/backup_command.cc backup/restore_command.cc
  init/init_command.cc init/host_dir.cc
  help/help_command.cc
  text/codepage_command.cc text/say.cc text/counts.cc)

set(kfx_tool_core_sources)
foreach(room IN ITEMS call script show backup init help text system)
  foreach(source IN LISTS kfx_tool_${room}_sources)
    list(APPEND kfx_tool_core_sources ${kfx_tool_dir}/${source})
  endforeach()
endforeach()
list(TRANSFORM kfx_tool_command_sources PREPEND ${kfx_tool_dir}/)
