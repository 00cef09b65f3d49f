; The demo game: its title scene. A dusk background and a girl come up together with one
; cross-fade, then the title and the menu fade in over a dark panel. It grows into a story as
; the message window and the buttons land.
.stamp 0x20261218
.entry start

start:
    ; The scene: background on layer 0, the girl on layer 10 at standing position 15 of 20,
    ; her feet on the bottom edge.
    call sp_set file("BG_TITLE"), 0, 10, 0
    call sp_set file("CH_GIRL"), 10, 15, 2
    call run 0, 800, 0

    ; The title on a translucent band, and the menu on a panel below it.
    call sp_create 20, file("#A0101028"), 72, 96, 400, 92
    call sp_text 30, "黄昏の丘で", 104, 116, 0
    call sp_text 31, "― Twilight on the Hill ―", 104, 150, 0
    call sp_create 21, file("#80101028"), 72, 500, 248, 148
    call sp_text 32, "はじめから", 124, 520, 0
    call sp_text 33, "つづきから", 124, 560, 0
    call sp_text 34, "おわる", 124, 600, 0
    call sp_text 35, "◆", 94, 520, 0
    call run 0, 500, 0

    ; Remember the size of the title text, so that a run's dump shows the text was measured.
    call sp_text_get_size "黄昏の丘で" -> v1
    mov u[v0], v1

    ; The title stays up: each idle run is a second's transition to the same screen.
idle:
    call run 0, 1000, 0
    jmp idle
