# Fails when the English translation is behind the sources: a text with a count (tr("%n …", …, n))
# that it lacks, or one it still holds that the sources dropped. Run lupdate over a copy and compare.
# -DLUPDATE=<lupdate> -DTS=<pallo_en.ts> -DWORK=<scratch folder> -DSOURCES=<folders, |-separated>
string(REPLACE "|" ";" SOURCES "${SOURCES}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${TS} DESTINATION ${WORK})
get_filename_component(ts_name ${TS} NAME)
execute_process(
  COMMAND ${LUPDATE} -silent -pluralonly -locations none -no-obsolete -source-language en -target-language en
          ${SOURCES} -ts ${WORK}/${ts_name}
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${TS} ${WORK}/${ts_name} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${ts_name} is behind the sources: build the target pallo_update_translations and "
                      "fill in the English forms of the new texts. lupdate made:\n${WORK}/${ts_name}")
endif()
