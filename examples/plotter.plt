; plotter.plt - the plotter configuration that PENSPOOL reads before every
; plot file. It is looked for in the current directory, then through the
; variable DW_PLTR (a list of directories or files separated by ";").
;
; Everything after a ";" is a comment. Keywords may be written in any case and
; shortened to any abbreviation that no other keyword shares. Blanks are
; ignored everywhere.

; The plotter model. The HP models (7475A, 7580B, 7585B, 7586B, 7550A, 7470A,
; 7440A, 7595B, 7596B) and HPGL2 / HPLJET3 act on the plot-origin directive:
; PENSPOOL asks the plotter for its limits and sends a scaling command in its
; place. Others: DMP52, DMP56, CAL960, CAL907, CAL906, POSTSCRIPT,
; LASERWRITER, APX.
MODEL = 7475A

; The serial line. BAUD 300 to 57600; PARITY NONE, ODD or EVEN; DATABITS 7
; or 8; STOPBITS 1 or 2. HANDSHAKE 0 = CTS/RTS, 1 = XON/XOFF (and no modem
; control lines), 2 = ACK/NAK blocks, 3 = buffer query: the plotter is asked
; how much room it has (ESC .B) before bytes go, for USB adapters and network
; servers that lose its XOFF (no modem control lines either). PORT 1 or 2 (a
; /PORT switch wins).
; DELAY spends that many rounds of about a microsecond before every byte.
COMMUNICATION = (BAUD=9600, PARITY=NONE, DATABITS=8, STOPBITS=1, HANDSHAKE=1)

; ACK/NAK block characters, as decimal byte values, when HANDSHAKE=2:
; COMMUNICATION = (SYNCVAL=2, EOM=3)

; The extension tried for plot file names given without one.
DEFAULT_EXTENSION = 'plt'
