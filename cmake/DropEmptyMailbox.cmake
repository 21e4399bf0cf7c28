# Removes the empty maintainer mailbox from a generated LV2 description (FILE).
file(READ "${FILE}" description)
string(REGEX REPLACE "[ \t]*foaf:mbox <> ;\n" "" description "${description}")
file(WRITE "${FILE}" "${description}")
