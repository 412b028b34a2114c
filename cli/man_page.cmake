# Writes the man page ivl(1) from the built command's help texts:
#   cmake -DIVL=path/to/ivl -DOUT=ivl.1 -DRELEASE=1.0.0 [-DGZIP=gzip] -P man_page.cmake
# Each text is set as it is printed (no fill), so the page says exactly what
# ivl help says. With GZIP, OUT.gz is written too (gzip -9n, as Debian's
# packages keep man pages).

function(help_text out)
  execute_process(COMMAND ${IVL} help ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status
                  ERROR_VARIABLE error)
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "ivl help ${ARGN} failed (${status}): ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Preformatted roff: backslashes and minus signs escaped, a line starting with
# a control character kept as text.
function(roff_lines out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

help_text(overview)
# The overview's first line is the name line; its usage block the synopsis.
string(FIND "${overview}" "\n\nUsage:\n" at)
string(FIND "${overview}" "\n\nValues:" values_at)
if(at LESS 0 OR values_at LESS at)
  message(FATAL_ERROR "ivl help: the overview has no Usage block followed by Values")
endif()
math(EXPR usage_begin "${at} + 9")
math(EXPR usage_length "${values_at} - ${usage_begin}")
string(SUBSTRING "${overview}" ${usage_begin} ${usage_length} usage)
string(REGEX REPLACE "\n  " "\n" usage "\n${usage}")
string(SUBSTRING "${usage}" 1 -1 usage)
string(REGEX REPLACE "^  " "" usage "${usage}")
math(EXPR values_begin "${values_at} + 2")
string(SUBSTRING "${overview}" ${values_begin} -1 description)

roff_lines(synopsis "${usage}")
roff_lines(description "${description}")
set(page ".\\\" The help texts of ivl ${RELEASE}, written by cli/man_page.cmake.
.TH IVL 1 \"\" \"ivl ${RELEASE}\" \"User Commands\"
.SH NAME
ivl \\- count and advance date and time intervals
.SH SYNOPSIS
${synopsis}.SH DESCRIPTION
${description}.SH COMMANDS
")
foreach(command count advance seq batch apply)
  help_text(text ${command})
  roff_lines(text "${text}")
  string(APPEND page ".SS ${command}\n${text}")
endforeach()
foreach(topic values intervals calendars)
  help_text(text ${topic})
  roff_lines(text "${text}")
  string(TOUPPER "${topic}" title)
  string(APPEND page ".SH ${title}\n${text}")
endforeach()
string(APPEND page ".SH SEE ALSO
.BR sqlite3 (1),
.BR python3 (1);
the reference in the source's docs/ folder: ivl.md (this page), intervals.md,
values.md, python.md, sqlite.md, embedding.md.
")
file(WRITE "${OUT}" "${page}")
if(GZIP)
  execute_process(COMMAND ${GZIP} -9n -c "${OUT}" OUTPUT_FILE "${OUT}.gz" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${OUT} failed")
  endif()
endif()
