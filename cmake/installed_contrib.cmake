# Run at install time: the copies of contrib/ that name the programs where
# this install puts them (contrib/ itself names /usr/local/bin, for a sysop
# who copies it by hand). SOURCE, OUTPUT and BINDIR come from the caller.
foreach(file filtrace-door filtrace-socat inetd.conf door.conf.example systemd/filtrace@.service
        systemd/filtrace.socket systemd/filtrace.conf ssh/sshd-filtrace.conf ssh/door-ssh.conf.example)
  file(READ ${SOURCE}/contrib/${file} text)
  string(REPLACE "/usr/local/bin/" "${BINDIR}/" text "${text}")
  file(WRITE ${OUTPUT}/${file} "${text}")
endforeach()
