# Writes Chart.js into a C++ source as the text of ChartJs() (chart_js.h).
#   cmake -DINPUT=chart.min.js -DOUTPUT=chart_js.cpp -P embed_chart_js.cmake
# The script stands inside a <script> element of the log page: it must not hold "</script", which
# would end the element early. It goes into raw string literals of a fixed delimiter, which it must
# not hold either.
file(READ "${INPUT}" text)
string(TOLOWER "${text}" lower)
string(FIND "${lower}" "</script" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds \"</script\" and cannot stand inside the page")
endif()
string(FIND "${text}" ")chartjs\"" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the literal's delimiter")
endif()

string(LENGTH "${text}" length)
set(out "// Generated from ${INPUT} by embed_chart_js.cmake.\n")
string(APPEND out "#include \"tools/nickscheck/logs/chart_js.h\"\n\n")
string(APPEND out "namespace seatkeeper::nickscheck {\n\nnamespace {\nconstexpr char kChartJs[] =\n")
set(at 0)
while(at LESS length)
  string(SUBSTRING "${text}" ${at} 16000 chunk)
  string(APPEND out "R\"chartjs(${chunk})chartjs\"\n")
  math(EXPR at "${at} + 16000")
endwhile()
string(APPEND out ";\n}  // namespace\n\nstd::string_view ChartJs() {\n")
string(APPEND out "    return {kChartJs, sizeof kChartJs - 1};\n}\n\n}  // namespace seatkeeper::nickscheck\n")
file(WRITE "${OUTPUT}" "${out}")
