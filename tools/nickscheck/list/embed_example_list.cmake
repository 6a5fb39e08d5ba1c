# Writes the package's example list into a C++ source as the text of ExampleList()
# (example_list.h).
#   cmake -DINPUT=examples/Nicks.cfg -DOUTPUT=example_list.cpp -P embed_example_list.cmake
# The text goes into one raw string literal of a fixed delimiter, which it must not hold.
file(READ "${INPUT}" text)
string(FIND "${text}" ")examplelist\"" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the literal's delimiter")
endif()
set(out "// Generated from ${INPUT} by embed_example_list.cmake.\n")
string(APPEND out "#include \"tools/nickscheck/list/example_list.h\"\n\n")
string(APPEND out "namespace seatkeeper::nickscheck {\n\nnamespace {\n")
string(APPEND out "constexpr char kExampleList[] = R\"examplelist(${text})examplelist\";\n")
string(APPEND out "}  // namespace\n\nstd::string_view ExampleList() {\n")
string(APPEND out "    return {kExampleList, sizeof kExampleList - 1};\n}\n\n")
string(APPEND out "}  // namespace seatkeeper::nickscheck\n")
file(WRITE "${OUTPUT}" "${out}")
