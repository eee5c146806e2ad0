# What each library lets those that link it include. A probe that must fail
# is paired with one of the same shape that must build, so that a failure
# means the header is hidden and not that the probes cannot build at all.
qalvoren_include_probe(NAME check_sees_text LINKS qalvoren_check
                       HEADER text/text.h)
qalvoren_include_probe(NAME check_sees_no_window LINKS qalvoren_check
                       HEADER ui/window_description.h EXPECT_FAIL)
qalvoren_include_probe(NAME check_sees_no_command LINKS qalvoren_check
                       HEADER cli/check_command.h EXPECT_FAIL)
qalvoren_include_probe(NAME text_sees_no_check LINKS qalvoren_text
                       HEADER check/check.h EXPECT_FAIL)
qalvoren_include_probe(NAME decode_sees_no_check LINKS qalvoren_decode
                       HEADER check/check.h EXPECT_FAIL)

# Internal headers: hidden from users, shown to the internals' tests.
qalvoren_include_probe(NAME check_internal_hidden LINKS qalvoren_check
                       HEADER check/block_masks.h EXPECT_FAIL)
qalvoren_include_probe(NAME check_internal_for_tests
                       LINKS qalvoren_check_internal
                       HEADER check/block_masks.h)
qalvoren_include_probe(NAME text_internal_hidden LINKS qalvoren_text
                       HEADER text/gbk_codec.h EXPECT_FAIL)

# The engine's layers, from the bottom: system, input, search, print,
# engine, then the command on top.
qalvoren_include_probe(NAME system_sees_no_input LINKS qalvoren_system
                       HEADER input/input_file.h EXPECT_FAIL)
qalvoren_include_probe(NAME input_sees_system LINKS qalvoren_input
                       HEADER system/output.h)
qalvoren_include_probe(NAME input_sees_no_search LINKS qalvoren_input
                       HEADER search/search.h EXPECT_FAIL)
qalvoren_include_probe(NAME search_sees_no_print LINKS qalvoren_search
                       HEADER print/printer.h EXPECT_FAIL)
qalvoren_include_probe(NAME print_sees_no_engine LINKS qalvoren_print
                       HEADER engine/engine.h EXPECT_FAIL)
qalvoren_include_probe(NAME engine_sees_no_command LINKS qalvoren_engine
                       HEADER cli/check_command.h EXPECT_FAIL)
qalvoren_include_probe(NAME engine_header_alone LINKS qalvoren_engine
                       HEADER engine/engine.h)
qalvoren_include_probe(NAME search_internal_hidden LINKS qalvoren_engine
                       HEADER search/parts_search.h EXPECT_FAIL)

# Term files sit below the search, which takes the term set they build.
qalvoren_include_probe(NAME terms_sees_check LINKS qalvoren_terms
                       HEADER check/term_set.h)
qalvoren_include_probe(NAME terms_sees_no_search LINKS qalvoren_terms
                       HEADER search/match_rules.h EXPECT_FAIL)
qalvoren_include_probe(NAME terms_internal_hidden LINKS qalvoren_terms
                       HEADER terms/example_check.h EXPECT_FAIL)
