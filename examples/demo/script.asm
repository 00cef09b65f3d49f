; The demo game: its title scene. A dusk background and a girl come up together with one
; cross-fade, then the title and the menu fade in over a dark panel, and a script thread blinks
; the menu marker. After three seconds the title goes and the first scene is told in the message
; window.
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

    ; Beside the title a script thread counts the frames and blinks the menu marker every half
    ; second; the window-mode key (Alt+Enter) reaches the message handler, which notes the
    ; stored window mode in the corner.
    call create_message @on_message
    call create_thread @ticker

    ; The title stays up for three seconds: each idle run shows what the thread and the handler
    ; changed.
title_idle:
    call run 0, 0, 0
    mov v24, v20
    lt v24, 180
    jz story, v24
    jmp title_idle

    ; The first scene, told in the message window: the title goes, the girl speaks in lines of
    ; every kind. A click ends each line that waits (`./run demo` clicks with its input script).
story:
    mov v25, 1
    call sp_cls 20
    call sp_cls 21
    call sp_cls 30
    call sp_cls 31
    call sp_cls 32
    call sp_cls 33
    call sp_cls 34
    call sp_cls 35
    call sp_cls 36
    call run 0, 300, 0
    call text_init 28, 160, 560, 960, 120, 160, 520, 0
    call text_set_color 0, "ユイ", 0xFFC0E0, 0x402030
    call text_show 0
    ; Held for a click once it has typed out.
    call text 0x0FFFFFFF, "ユイ", "……ここに来るのも、久しぶりだね。", 0
    ; Shown at once, then a click.
    call text_a 0x0FFFFFFF, "ユイ", "ほら、あの木。まだ残ってる。"
    ; Types out while the script runs on, and the continuation waits for the click.
    call text_w 0x0FFFFFFF, "ユイ", "小さい頃、", 0
    call text_cat 0x0FFFFFFF, "ユイ", "あそこでよく夕日を見たんだ。", 0
    ; Ends when it has typed out, in 1.5 seconds, then the last line comes at once.
    call text_n 0x0FFFFFFF, "ユイ", "……風が、少し冷たくなってきた。", 1500
    call text_wa 0x0FFFFFFF, "ユイ", "そろそろ、帰ろうか。"
    call run 0, 1200, 0
    call text 0x0FFFFFFF, "ユイ", "また来ようね。", 0
    call text_clear
    call text_hide 0

idle:
    call run 0, 0, 0
    jmp idle

; The script thread, once a frame: v20 counts the frames since the title came up.
ticker:
    add v20, 1
    ; Once the story starts the marker is gone.
    jz ticker_title, v25
    ret
ticker_title:
    mov v21, v20
    mod v21, 30
    jz ticker_blink, v21
    ret
ticker_blink:
    mov v21, v20
    idiv v21, 30
    mod v21, 2
    jz ticker_show, v21
    call sp_hide 35
    ret
ticker_show:
    call sp_show 35
    ret

; The message handler: every pending message, lowest first.
on_message:
    call get_message -> v22
    mov v23, v22
    eq v23, -1
    jz on_message_one, v23
    ret
on_message_one:
    jz on_window_mode, v22
    jmp on_message
on_window_mode:
    ; The parameter is 1 while the stored window mode is a window.
    call get_message_param 0 -> v23
    call sp_cls 36
    jz on_full_screen, v23
    call sp_text 36, "ウィンドウ", 1120, 680, 0
    jmp on_message
on_full_screen:
    call sp_text 36, "フルスクリーン", 1060, 680, 0
    jmp on_message
