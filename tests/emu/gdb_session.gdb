# A debugging session against the emulated chip, driven by gdb_session.sh (which supplies the
# port as $arg0 through "target remote"). Each check prints a line the script looks for.
set pagination off
set confirm off
printf "halted at reset: %d\n", $pc == (unsigned) &Reset_Handler
compare-sections .text
break handleIron
continue
printf "stopped in handleIron: %d\n", $pc == (unsigned) &handleIron
printf "set temperature: %d\n", '(anonymous namespace)::currentSetTemperature'
printf "in thread mode: %d\n", ($xpsr & 0x1ff) == 0
set $tick = '(anonymous namespace)::tickCount'
shell sleep 0.3
printf "time stood still: %d\n", '(anonymous namespace)::tickCount' == $tick
set $at = $pc
stepi
printf "one instruction stepped: %d\n", ($pc - $at == 2) || ($pc - $at == 4)
set var '(anonymous namespace)::currentSetTemperature' = 333
printf "RAM written: %d\n", '(anonymous namespace)::currentSetTemperature' == 333
set var '(anonymous namespace)::currentSetTemperature' = 320
printf "clock control read: %d\n", (*(unsigned *) 0x40021000 & 0x02000000) != 0
set var *(unsigned *) 0x40013010 = 7
printf "peripheral written: %d\n", *(unsigned *) 0x40013010 == 7
set var *(unsigned *) 0x40013010 = 10
set $code = *(unsigned short *) &mainLoopPass
set var *(unsigned short *) &mainLoopPass = 0xbf00
printf "flash written: %d\n", *(unsigned short *) &mainLoopPass == 0xbf00
set var *(unsigned short *) &mainLoopPass = $code
delete
# The reading holds still at a cold tip: clear it, and the next measurement writes it again.
set var '(anonymous namespace)::last_value' = 0
watch '(anonymous namespace)::last_value'
continue
printf "watchpoint in: %d\n", $pc >= (unsigned) &readTipTemperatureCompensated && $pc < (unsigned) &readTipTemperatureCompensated + 64
delete
hbreak mainLoopPass
continue
printf "hardware breakpoint: %d\n", $pc == (unsigned) &mainLoopPass
delete
monitor reset
maintenance flush register-cache
printf "reset to the vector: %d\n", $pc == (unsigned) &Reset_Handler
detach
