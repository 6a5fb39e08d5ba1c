# Renders the operator's guide as one HTML page for the release package, so that an operator on
# Windows opens it in the browser rather than as raw markup in Notepad.
#   cmake -DCMARK=cmark-gfm -DSOURCE=operators.md -DOUTPUT=operators.html -P render_guide.cmake
# The Markdown becomes HTML with cmark-gfm (its tables extension for the guide's tables; raw HTML
# in the text stays escaped), inside a plain HTML 4.01 page with a small style sheet that the
# browsers of Windows XP's time show as well as today's. The page has CR LF line ends, as every
# text of the package.
foreach(required CMARK SOURCE OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "render_guide.cmake needs -D${required}=...")
  endif()
endforeach()

execute_process(
  COMMAND "${CMARK}" --extension table --to html "${SOURCE}"
  OUTPUT_VARIABLE body
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${CMARK} could not render ${SOURCE} (${status}): ${errors}")
endif()

# HTML 4 has no self-closing tags; the old browsers read them anyway, but the page stays plain.
string(REPLACE " />" ">" body "${body}")
# Each heading gets the anchor the guide's own links use ("Log and files" -> #log-and-files).
string(REGEX MATCHALL "<h[1-6]>[^<]*</h[1-6]>" headings "${body}")
foreach(heading IN LISTS headings)
  string(REGEX REPLACE "^<h([1-6])>([^<]*)</h[1-6]>$" "\\1" level "${heading}")
  string(REGEX REPLACE "^<h[1-6]>([^<]*)</h[1-6]>$" "\\1" text "${heading}")
  string(TOLOWER "${text}" anchor)
  string(REGEX REPLACE "&[a-z]+;" "" anchor "${anchor}")
  string(REGEX REPLACE "[^a-z0-9 _-]" "" anchor "${anchor}")
  string(REPLACE " " "-" anchor "${anchor}")
  string(REPLACE "${heading}" "<h${level} id=\"${anchor}\">${text}</h${level}>" body "${body}")
endforeach()

# The title is the guide's first heading.
string(REGEX MATCH "<h1[^>]*>([^<]*)</h1>" heading "${body}")
set(title "${CMAKE_MATCH_1}")

set(page "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">
<html lang=\"en\">
<head>
<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">
<title>${title}</title>
<style type=\"text/css\">
body { font-family: Verdana, Arial, sans-serif; font-size: small; margin: 1em 2em; max-width: 60em; color: #222222; background: #ffffff; }
h1, h2, h3 { font-family: Arial, sans-serif; }
h2 { border-bottom: 1px solid #999999; margin-top: 2em; }
code, pre { font-family: \"Courier New\", Courier, monospace; }
code { background: #eeeeee; }
pre { background: #eeeeee; border: 1px solid #cccccc; padding: 0.5em; overflow: auto; }
pre code { background: transparent; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #999999; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
th { background: #dddddd; }
</style>
</head>
<body>
${body}</body>
</html>
")
string(REPLACE "\r\n" "\n" page "${page}")
string(REPLACE "\n" "\r\n" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
