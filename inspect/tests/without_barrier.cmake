# Writes OUTPUT: the main flow of SOURCE without the barrier that keeps run 3
# at one place in main. Fails, writing nothing, when SOURCE has no barrier.
#
# usage: cmake -D SOURCE=gate/main.cpp -D OUTPUT=.../main.cpp -P without_barrier.cmake
set(barrier "asm volatile(\"\" : \"+r\"(typed));")
file(READ ${SOURCE} text)
string(FIND "${text}" "${barrier}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCE}: no line holds ${barrier}")
endif()
string(REPLACE "${barrier}" "" text "${text}")
file(WRITE ${OUTPUT}.tmp "${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
