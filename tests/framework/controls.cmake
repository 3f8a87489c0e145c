# Tests of the data-aware controls (label, edit box, navigator), on real
# SQLite tables and Qt's offscreen platform. Included from this folder's
# CMakeLists.txt.
set(NV_CONTROLS_TEST_SUPPORT ${CMAKE_CURRENT_LIST_DIR}/test_controls_support.cpp)
nv_add_test(test_dbedit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dbedit.cpp ${NV_CONTROLS_TEST_SUPPORT}
  LIBS nv_framework)
nv_add_test(test_dbnavigator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dbnavigator.cpp ${NV_CONTROLS_TEST_SUPPORT}
  LIBS nv_framework)
nv_add_test(test_controls_label
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_controls_label.cpp
  LIBS nv_framework)
