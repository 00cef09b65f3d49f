; The demo game, "黄昏の丘で ― Twilight on the Hill": a title with three buttons, three scenes (the
; second ends in a choice whose two branches meet again) and an ending that returns to the title.
; Its pictures and sounds are made by tools/demo_assets.
;
; Mouse: the title's buttons; in the story a click advances, the buttons on the message window
; open the save and load screens and the backlog and switch auto mode and skip.
; Keyboard: Up and Down pick a title button, Enter or Space take it; in the story Enter or Space
; advance, Ctrl (held) skips, F1 save, F2 load, F3 backlog, F4 auto, F5 skip; at the choice Up
; and Down move and Enter takes; on the save and load screens and in the backlog Up and Down move,
; Enter takes a slot, Esc goes back.
;
; Layers: 0 background, 10 and 11 the two girls, 20..39 the title, 60..62 the ending, 100..123
; the save and load screens and the backlog. Button groups: 0 the title, 1 the window's bar,
; 2 the screens. v15 is 1 while the message window is shown. UserMemory word 0 holds the scene
; (1..3), word 1 the choice taken (1 or 2).
; v9 stays 0 (the index of UserMemory word 0; v0 takes the results of calls that name none).
.stamp 0x20261219
.entry start

start:
    mov v9, 0
    call create_message @on_message
    call set_skip_unread 1
    ; The message window: its frame, the name above the text, ruby over it, three icons.
    call text_init 26, 150, 585, 980, 110, 150, 537, 12
    call text_set_base file("WINDOW"), 80, 520, 0
    call text_set_icon 0, file("ICON"), 1160, 676
    call text_set_icon 1, file("ICON_SKIP"), 1160, 676
    call text_set_icon 2, file("ICON_AUTO"), 1160, 676
    call text_set_color 0, "ユイ", 0xFFC0E0, 0x402030
    call text_set_color 1, "ミサキ", 0xFFE0A0, 0x403010
    ; The backlog: name over text, newest line at the bottom of the frame.
    call history_init 0, 0, 0, 34, 0, 0, 18, 0xFFFFFF, 0xFFE080
    call history_set_rect 150, 110, 1130, 620
    ; What a slot shows of its save.
    call save_set_font_size 20
    call save_set_font_color 0xFFFFFF, 0x000000
    call save_set_text_rect 380, 48

; ---------------------------------------------------------------------------------------------
; The title.
title:
    mov u[v9], 0
    mov v15, 0
    call system_btn_release 65535
    call text_clear
    call text_hide 0
    call btn_uninit 1
    call btn_uninit 2
    call sp_cls_ex 0, 128
    call sp_set file("BG_TITLE"), 0, 10, 0
    call sp_set file("CH_YUI"), 11, 15, 2
    call sp_create 20, file("#A0101028"), 72, 96, 440, 112
    call set_font_size 44
    call set_font_color 0xFFFFFF, 0x000000
    call sp_text 30, "黄昏の丘で", 104, 108, 0
    call set_font_size 22
    call sp_text 31, "― Twilight on the Hill ―", 108, 168, 0
    call btn_init 0, file("SE_CLICK"), file("SE_HOVER")
    call btn_set 0, 0, file("BTN_WIDE"), @title_start, @title_hover_0, 0, 0
    call btn_set 0, 1, file("BTN_WIDE"), @title_continue, @title_hover_1, 0, 0
    call btn_set 0, 2, file("BTN_WIDE"), @title_quit, @title_hover_2, 0, 0
    ; Each label is drawn on all three rows of its picture (rows of 52: normal, hover, held).
    call set_font_size 24
    call sp_text 0x02000000, "はじめから  Start", 44, 12, 0
    call sp_text 0x02000000, "はじめから  Start", 44, 64, 0
    call sp_text 0x02000000, "はじめから  Start", 44, 116, 0
    call sp_text 0x02000001, "つづきから  Continue", 22, 12, 0
    call sp_text 0x02000001, "つづきから  Continue", 22, 64, 0
    call sp_text 0x02000001, "つづきから  Continue", 22, 116, 0
    call sp_text 0x02000002, "おわる  Quit", 76, 12, 0
    call sp_text 0x02000002, "おわる  Quit", 76, 64, 0
    call sp_text 0x02000002, "おわる  Quit", 76, 116, 0
    call btn_set_rect 0, 0, 280, 52, 0, 52
    call btn_set_rect 0, 1, 280, 52, 0, 52
    call btn_set_rect 0, 2, 280, 52, 0, 52
    call btn_set_pos 0, 0, 100, 460
    call btn_set_pos 0, 1, 100, 524
    call btn_set_pos 0, 2, 100, 588
    call sp_text 36, "◆", 70, 472, 0
    call set_font_size 26
    call bgm_stop -1, 500
    call bgm_play 0, file("BGM_TITLE"), 5, 400, 0, 0, 0
    call run 0, 800, 0
    mov v10, 0
    mov v11, 0

    ; Until a button is taken: a click runs its label, the keys move the mark.
title_loop:
    call wait_frame
    jz title_keys, v11
    jmp title_take
title_keys:
    call get_push_key -> v1
    mov v2, v1
    and v2, 0x80
    jz title_no_up, v2
    add v10, 2
    mod v10, 3
    gosub title_mark
title_no_up:
    mov v2, v1
    and v2, 0x100
    jz title_no_down, v2
    add v10, 1
    mod v10, 3
    gosub title_mark
title_no_down:
    mov v2, v1
    and v2, 6
    jz title_loop, v2
    call se_play_ex -1, file("SE_CLICK"), 0, 0, 0 -> v2
    mov v11, v10
    add v11, 1
title_take:
    mov v2, v11
    eq v2, 1
    jz title_not_start, v2
    jmp story
title_not_start:
    mov v2, v11
    eq v2, 2
    jz title_not_continue, v2
    mov v14, 1
    gosub slot_screen
    mov v11, 0
    jmp title_loop
title_not_continue:
    end

; The mark beside the current title button.
title_mark:
    mov v3, v10
    imul v3, 64
    add v3, 472
    call sp_set_pos_ex 36, 70, v3, 0
    ret

title_start:
    mov v11, 1
    ret
title_continue:
    mov v11, 2
    ret
title_quit:
    mov v11, 3
    ret
title_hover_0:
    mov v10, 0
    gosub title_mark
    ret
title_hover_1:
    mov v10, 1
    gosub title_mark
    ret
title_hover_2:
    mov v10, 2
    gosub title_mark
    ret

; ---------------------------------------------------------------------------------------------
; The story.
story:
    call btn_uninit 0
    call sp_cls_ex 0, 128
    call sp_create 0, file("#FF000000"), 0, 0, 1280, 720
    call run 0, 600, 0
    call set_load_after_process @after_load
    gosub story_controls
    gosub window_off

    ; Scene 1: the hill at dusk.
    mov u[v9], 1
    call save_set_title "第一話　丘の上"
    call sp_set file("BG_TITLE"), 0, 10, 0
    call run 0, 1200, 0
    call se_play_ex -1, file("SE_WIND"), 0, 0, 0 -> v1
    gosub window_on
    call text empty, empty, "丘の上に、風が吹いていた。<br><s18><c#C8C8E0>On the hill, the wind was blowing.</c></s>", 0
    call text empty, empty, "<rたそがれ>黄昏</r>の空が、町をゆっくりと染めていく。<br><s18><c#C8C8E0>The twilight sky slowly dyed the town.</c></s>", 0
    ; Yui comes in from the right with a cross-fade, and hops once.
    call sp_set file("CH_YUI"), 11, 14, 2
    call run 0, 500, 0
    call action_straight 0, 11, 0, -24, 0, 160
    call action_straight 0, 11, 0, 24, 0, 160
    call action_run -1, 320
    call text empty, "ユイ", "……あ、いた！　ミサキ！<br><s18><c#C8C8E0>Oh, there you are! Misaki!</c></s>", 0
    ; Misaki comes in from the left with a wipe.
    call sp_set file("CH_MISAKI"), 10, 6, 2
    call run 1, 600, 0
    call text empty, "ミサキ", "遅いよ、ユイ。<c#90D8FF>約束</c>の時間、とっくに過ぎてる。<br><s18><c#C8C8E0>You're late, Yui. We said we'd meet ages ago.</c></s>", 0
    call text empty, "ユイ", "ごめんごめん。坂の途中で、猫に見とれてて。<br><s18><c#C8C8E0>Sorry, sorry. I stopped to watch a cat on the way up.</c></s>", 0
    call text empty, "ミサキ", "……ユイらしいね。<br><s18><c#C8C8E0>...That's so you.</c></s>", 0
    call text empty, empty, "二人で並んで、沈んでいく夕日を見る。<br><s18><c#C8C8E0>Side by side, they watch the sun go down.</c></s>", 0
    call text empty, "ミサキ", "明日、この町を出るの。<br><s18><c#C8C8E0>I'm leaving this town tomorrow.</c></s>", 0
    ; Yui starts: a shake.
    call action_shake 0, 11, 0, 10, 400
    call action_run -1, 400
    call text empty, "ユイ", "<s34>えっ！？</s><br><s18><c#C8C8E0>What!?</c></s>", 0
    call text empty, "ミサキ", "お父さんの仕事でね。急に決まったんだ。<br><s18><c#C8C8E0>It's my father's job. It was all decided so suddenly.</c></s>", 0
    call text empty, "ユイ", "そっか……。<br><s18><c#C8C8E0>I see...</c></s>", 0
    call text empty, "ミサキ", "だから、今日は一日、付き合ってくれる？<br><s18><c#C8C8E0>So, will you spend today with me?</c></s>", 0
    call text empty, "ユイ", "……うん。もちろん！<br><s18><c#C8C8E0>...Yes. Of course!</c></s>", 0
    ; Both leave to the right, fading.
    gosub window_off
    call action_straight 0, 10, 240, 0, 0, 700
    call action_alpha 0, 10, -255, 700
    call action_straight 1, 11, 240, 0, 0, 700
    call action_alpha 1, 11, -255, 700
    call action_sync_run -1, 700
    call sp_cls 10
    call sp_cls 11
    call run 0, 0, 0
    gosub scene_pause

    ; Scene 2: the town by day.
    mov u[v9], 2
    call save_set_title "第二話　町の通り"
    call bgm_play 1, file("BGM_DAY"), 5, 400, 0, 0, 0
    call sp_set file("BG_DAY"), 0, 10, 0
    call run 10, 1000, 0
    gosub window_on
    call text empty, empty, "いつもの通り。いつもの店。<br><s18><c#C8C8E0>The usual street. The usual shops.</c></s>", 0
    call sp_set file("CH_MISAKI"), 10, 7, 2
    call sp_set file("CH_YUI"), 11, 13, 2
    call run 0, 500, 0
    call text empty, "ミサキ", "ここのパン屋さん、小学生の頃から通ってたよね。<br><s18><c#C8C8E0>We've been coming to this bakery since primary school.</c></s>", 0
    call text empty, "ユイ", "メロンパン、半分こしてさ。<br><s18><c#C8C8E0>We always split a melon bun.</c></s>", 0
    call se_play_ex -1, file("SE_CHIME"), 0, 0, 0 -> v1
    call text empty, empty, "どこかで、夕方五時のチャイムが鳴った。<br><s18><c#C8C8E0>Somewhere, the five o'clock chime rang.</c></s>", 0
    call text empty, "ミサキ", "ねえ、ユイ。最後に、どこへ行きたい？<br><s18><c#C8C8E0>Hey, Yui. Where do you want to go, last of all?</c></s>", 0
    ; The choice: two ways that meet again at the river. Its options are tinted pale blue, gold
    ; under the pointer.
    call select_init file("BTN_CHOICE"), 0xA8B8F0, 0xFFD890, 0xFFFFFF
    call select_begin 1
    call select "川へ行こう　To the river", @choice_river, 340, 230, 3, 0
    call select "丘へ戻ろう　Back to the hill", @choice_hill, 340, 310, 3, 0
    call end_select
choice_river:
    mov v1, 1
    li v2, 1
    mov u[v2], v1
    call text empty, "ユイ", "川へ行こう。<c#90D8FF>天の川</c>、見えるかもしれない。<br><s18><c#C8C8E0>Let's go to the river. We might see the Milky Way.</c></s>", 0
    call text empty, "ミサキ", "いいね。星、きっときれいだよ。<br><s18><c#C8C8E0>Nice. The stars will be lovely.</c></s>", 0
    jmp choice_join
choice_hill:
    mov v1, 2
    li v2, 1
    mov u[v2], v1
    call text empty, "ユイ", "丘へ戻ろう。あそこから見る夜の町、好きなんだ。<br><s18><c#C8C8E0>Back to the hill. I love the town at night from up there.</c></s>", 0
    call text empty, "ミサキ", "……ううん。今日は川がいいな。星が見たいの。<br><s18><c#C8C8E0>...No. Today I'd like the river. I want to see the stars.</c></s>", 0
    call text empty, "ユイ", "わかった。じゃあ、川へ！<br><s18><c#C8C8E0>All right. The river, then!</c></s>", 0
choice_join:
    gosub window_off
    call action_straight 0, 10, -320, 0, 0, 700
    call action_alpha 0, 10, -255, 700
    call action_straight 1, 11, -320, 0, 0, 700
    call action_alpha 1, 11, -255, 700
    call action_sync_run -1, 700
    call sp_cls 10
    call sp_cls 11
    call run 0, 0, 0
    gosub scene_pause

    ; Scene 3: the river at night.
    mov u[v9], 3
    call save_set_title "第三話　夜の川辺"
    call bgm_play 0, file("BGM_NIGHT"), 5, 500, 0, 0, 0
    call sp_set file("BG_NIGHT"), 0, 10, 0
    call run 17, 1500, 0
    gosub window_on
    call text empty, empty, "川面に、月の光が揺れている。<br><s18><c#C8C8E0>Moonlight trembles on the river.</c></s>", 0
    call sp_set file("CH_YUI"), 11, 13, 2
    call sp_set file("CH_MISAKI"), 10, 7, 2
    call run 0, 800, 0
    call text empty, "ユイ", "わあ……！　星がこんなに。<br><s18><c#C8C8E0>Wow...! So many stars.</c></s>", 0
    call text empty, "ミサキ", "向こうの町でも、同じ星が見えるかな。<br><s18><c#C8C8E0>I wonder if I'll see the same stars over there.</c></s>", 0
    call text empty, "ユイ", "見えるよ。空は、つながってるんだから。<br><s18><c#C8C8E0>You will. The sky is all one sky.</c></s>", 0
    call text empty, "ミサキ", "……ねえ、<c#90D8FF><rやくそく>約束</r></c>しよう。<br><s18><c#C8C8E0>...Hey, let's make a promise.</c></s>", 0
    call text empty, "ミサキ", "来年の夏、また、あの丘で会おうって。<br><s18><c#C8C8E0>That next summer we'll meet on that hill again.</c></s>", 0
    call action_straight 0, 11, 0, -24, 0, 160
    call action_straight 0, 11, 0, 24, 0, 160
    call action_run -1, 320
    call text empty, "ユイ", "うん。<s34>約束！</s><br><s18><c#C8C8E0>Yes. It's a promise!</c></s>", 0
    call text empty, empty, "二人の笑い声が、夜の川に溶けていった。<br><s18><c#C8C8E0>Their laughter melted into the night river.</c></s>", 0
    gosub window_off
    gosub scene_pause

    ; The ending: the hill again, a year later; then back to the title.
    call bgm_play 1, file("BGM_TITLE"), 5, 500, 0, 0, 0
    call sp_set file("BG_TITLE"), 0, 10, 0
    call run 0, 1500, 0
    gosub window_on
    call text empty, empty, "――そして、一年後。<br><s18><c#C8C8E0>And then, a year later.</c></s>", 0
    call sp_set file("CH_MISAKI"), 10, 6, 2
    call sp_set file("CH_YUI"), 11, 14, 2
    call run 0, 800, 0
    call text empty, "ミサキ", "ただいま、ユイ。<br><s18><c#C8C8E0>I'm home, Yui.</c></s>", 0
    call text empty, "ユイ", "おかえり、ミサキ！<br><s18><c#C8C8E0>Welcome back, Misaki!</c></s>", 0
    gosub window_off
    ; The story is over: skip and auto end with it.
    call skip_set 0
    call auto_set 0
    call system_btn_release 65535
    call btn_uninit 1
    call sp_create 60, file("#C0000000"), 0, 0, 1280, 720
    call set_font_size 48
    call sp_text 61, "おわり", 568, 300, 0
    call set_font_size 24
    call sp_text 62, "― The End ―", 570, 370, 0
    call run 0, 1500, 0
    ; Until a click, Enter or Space (the message window is hidden, so it holds no click wait).
ending_wait:
    call wait_frame
    call get_push_key -> v1
    and v1, 0x800006
    jz ending_wait, v1
    call bgm_stop -1, 1500
    call sp_create 0, file("#FF000000"), 0, 0, 1280, 720
    call sp_cls_ex 10, 118
    call run 0, 1000, 0
    jmp title

; Between two scenes: the music fades, the screen goes dark, and a second passes (a click or a
; skip ends it).
scene_pause:
    call bgm_stop -1, 1500
    ; A skip does not wait for the actions: they end here, before their layers go.
    call action_clear 0
    call action_clear 1
    call sp_cls_ex 10, 118
    call sp_create 0, file("#FF000000"), 0, 0, 1280, 720
    call run 0, 800, 0
    call wait 1000, 1
    ret

; ---------------------------------------------------------------------------------------------
; The controls of the story: the bar on the message window and the keys.
story_controls:
    call btn_init 1, file("SE_CLICK"), file("SE_HOVER")
    call btn_set 1, 0, file("BTN_SMALL"), @open_save, 0, 0, 0
    call btn_set 1, 1, file("BTN_SMALL"), @open_load, 0, 0, 0
    call btn_set 1, 2, file("BTN_SMALL"), @open_backlog, 0, 0, 0
    call btn_set 1, 3, file("BTN_SMALL"), @switch_auto, 0, 0, 0
    call btn_set 1, 4, file("BTN_SMALL"), @switch_skip, 0, 0, 0
    gosub bar_labels
    call btn_set_rect 1, 0, 92, 32, 0, 32
    call btn_set_rect 1, 1, 92, 32, 0, 32
    call btn_set_rect 1, 2, 92, 32, 0, 32
    call btn_set_rect 1, 3, 92, 32, 0, 32
    call btn_set_rect 1, 4, 92, 32, 0, 32
    call btn_set_pos 1, 0, 676, 530
    call btn_set_pos 1, 1, 772, 530
    call btn_set_pos 1, 2, 868, 530
    call btn_set_pos 1, 3, 964, 530
    call btn_set_pos 1, 4, 1060, 530
    gosub story_keys
    ret

; The bar's labels, drawn on each of the three rows of the buttons' pictures (a load brings the
; pictures back as their files hold them, without the labels).
bar_labels:
    call set_font_color 0xFFFFFF, 0x000000
    call set_font_size 18
    call sp_text 0x02100000, "SAVE", 24, 6, 0
    call sp_text 0x02100000, "SAVE", 24, 38, 0
    call sp_text 0x02100000, "SAVE", 24, 70, 0
    call sp_text 0x02100001, "LOAD", 24, 6, 0
    call sp_text 0x02100001, "LOAD", 24, 38, 0
    call sp_text 0x02100001, "LOAD", 24, 70, 0
    call sp_text 0x02100002, "LOG", 30, 6, 0
    call sp_text 0x02100002, "LOG", 30, 38, 0
    call sp_text 0x02100002, "LOG", 30, 70, 0
    call sp_text 0x02100003, "AUTO", 24, 6, 0
    call sp_text 0x02100003, "AUTO", 24, 38, 0
    call sp_text 0x02100003, "AUTO", 24, 70, 0
    call sp_text 0x02100004, "SKIP", 26, 6, 0
    call sp_text 0x02100004, "SKIP", 26, 38, 0
    call sp_text 0x02100004, "SKIP", 26, 70, 0
    call set_font_size 26
    ret

; F1 save, F2 load, F3 backlog, F4 auto, F5 skip.
story_keys:
    call system_btn_set 4, @open_save, 0
    call system_btn_set 5, @open_load, 0
    call system_btn_set 6, @open_backlog, 0
    call system_btn_set 7, @switch_auto, 0
    call system_btn_set 8, @switch_skip, 0
    ret

; The message window and its bar, shown and hidden together.
window_on:
    mov v15, 1
    call text_show 0
    call btn_show 1, 0
    call btn_show 1, 1
    call btn_show 1, 2
    call btn_show 1, 3
    call btn_show 1, 4
    call run_no_wait
    ret
window_off:
    mov v15, 0
    call text_hide 0
    call btn_hide 1, 0
    call btn_hide 1, 1
    call btn_hide 1, 2
    call btn_hide 1, 3
    call btn_hide 1, 4
    call run_no_wait
    ret

; After a load: the keys and the bar work again (a screen had switched them off).
after_load:
    gosub bar_labels
    gosub story_keys
    call system_btn_enable 65535, 1
    call btn_unlock 1
    ret

open_save:
    mov v14, 0
    gosub slot_screen
    ret
open_load:
    mov v14, 1
    gosub slot_screen
    ret

switch_auto:
    call auto_is -> v1
    lnot v1
    call auto_set v1
    ret
switch_skip:
    call skip_is -> v1
    lnot v1
    call skip_set v1
    ret

; A screen over the story or the title: the window, the bar, the title's buttons and the keys
; rest until it closes.
screen_enter:
    mov v16, v15
    gosub window_off
    ; The title's buttons (on the title) rest under the screen too.
    call btn_hide 0, 0
    call btn_hide 0, 1
    call btn_hide 0, 2
    call btn_lock 0, 0
    call btn_lock 1, 0
    call system_btn_enable 65535, 0
    call sp_create 100, file("#E8080818"), 0, 0, 1280, 720
    call btn_init 2, file("SE_CLICK"), file("SE_HOVER")
    call btn_set 2, 0, file("BTN_WIDE"), @screen_back, 0, 0, 0
    call set_font_size 24
    call sp_text 0x02200000, "もどる  Back", 74, 12, 0
    call sp_text 0x02200000, "もどる  Back", 74, 64, 0
    call sp_text 0x02200000, "もどる  Back", 74, 116, 0
    call btn_set_rect 2, 0, 280, 52, 0, 52
    call btn_set_pos 2, 0, 920, 620
    mov v12, 0
    mov v13, 1
    ret

screen_leave:
    call btn_uninit 2
    call btn_show 0, 0
    call btn_show 0, 1
    call btn_show 0, 2
    call sp_cls_ex 100, 28
    call run 0, 300, 0
    call btn_unlock 0
    call btn_unlock 1
    call system_btn_enable 65535, 1
    ; The window comes back when it was shown.
    jz screen_leave_hidden, v16
    gosub window_on
screen_leave_hidden:
    ret

screen_back:
    mov v12, -1
    ret

; ---------------------------------------------------------------------------------------------
; The save screen (v14 = 0) and the load screen (v14 = 1): three slots with their thumbnail, the
; date and time of the save, its title and its text.
slot_screen:
    gosub screen_enter
    call btn_set 2, 1, file("BTN_SLOT"), @slot_click_1, @slot_hover_1, 0, 0
    call btn_set 2, 2, file("BTN_SLOT"), @slot_click_2, @slot_hover_2, 0, 0
    call btn_set 2, 3, file("BTN_SLOT"), @slot_click_3, @slot_hover_3, 0, 0
    call btn_set_rect 2, 1, 560, 122, 0, 122
    call btn_set_rect 2, 2, 560, 122, 0, 122
    call btn_set_rect 2, 3, 560, 122, 0, 122
    call btn_set_pos 2, 1, 360, 130
    call btn_set_pos 2, 2, 360, 270
    call btn_set_pos 2, 3, 360, 410
    call set_font_size 36
    jz slot_heading_save, v14
    call sp_text 101, "ロード  Load", 80, 40, 0
    jmp slot_heading_done
slot_heading_save:
    call sp_text 101, "セーブ  Save", 80, 40, 0
slot_heading_done:
    call set_font_size 28
    call sp_text 102, "◆", 320, 174, 0
    mov v20, 1
    gosub slot_draw
    mov v20, 2
    gosub slot_draw
    mov v20, 3
    gosub slot_draw
    call run 0, 300, 0

slot_loop:
    call wait_frame
    ; A click on a slot or on the back button.
    mov v2, v12
    lt v2, 0
    jz slot_no_back, v2
    jmp slot_done
slot_no_back:
    jz slot_keys, v12
    mov v20, v12
    mov v12, 0
    gosub slot_take
    jmp slot_loop
slot_keys:
    call get_push_key -> v1
    mov v2, v1
    and v2, 1
    jz slot_no_esc, v2
    jmp slot_done
slot_no_esc:
    mov v2, v1
    and v2, 0x80
    jz slot_no_up, v2
    add v13, 1
    mod v13, 3
    add v13, 1
    gosub slot_mark
slot_no_up:
    mov v2, v1
    and v2, 0x100
    jz slot_no_down, v2
    mod v13, 3
    add v13, 1
    gosub slot_mark
slot_no_down:
    mov v2, v1
    and v2, 6
    jz slot_loop, v2
    call se_play_ex -1, file("SE_CLICK"), 0, 0, 0 -> v2
    mov v20, v13
    gosub slot_take
    jmp slot_loop
slot_done:
    gosub screen_leave
    ret

; Slot v20 taken: saved into (then drawn again), or loaded when it holds a save.
slot_take:
    jz slot_take_save, v14
    call is_save v20 -> v2
    jz slot_take_none, v2
    call load v20
slot_take_none:
    ret
slot_take_save:
    call save v20, 1
    mov v21, v20
    imul v21, 6
    add v21, 100
    call sp_cls_ex v21, 6
    gosub slot_draw
    call run 0, 200, 0
    ret

; The mark beside slot v13.
slot_mark:
    mov v3, v13
    sub v3, 1
    imul v3, 140
    add v3, 174
    call sp_set_pos_ex 102, 320, v3, 0
    ret

; Slot v20 (1..3) on layers 100 + 6 × v20 .. + 5: thumbnail, number, date, time, title, save
; text.
slot_draw:
    mov v21, v20
    imul v21, 6
    add v21, 100
    mov v22, v20
    sub v22, 1
    imul v22, 140
    add v22, 130
    mov v23, v22
    add v23, 25
    mov v24, v21
    add v24, 1
    mov v25, v22
    add v25, 12
    call set_font_size 22
    call is_save v20 -> v2
    jz slot_draw_empty, v2
    call thumbnail_set v21, v20, 380, v23
    mov v26, v20
    eq v26, 1
    jz slot_draw_not_1, v26
    call sp_text v24, "No.1", 530, v25, 0
slot_draw_not_1:
    mov v26, v20
    eq v26, 2
    jz slot_draw_not_2, v26
    call sp_text v24, "No.2", 530, v25, 0
slot_draw_not_2:
    mov v26, v20
    eq v26, 3
    jz slot_draw_not_3, v26
    call sp_text v24, "No.3", 530, v25, 0
slot_draw_not_3:
    add v24, 1
    call save_get_date v24, v20, 620, v25, 1
    add v24, 1
    call save_get_time v24, v20, 800, v25, 2
    add v24, 1
    add v25, 30
    call save_get_title v24, v20, 530, v25
    add v24, 1
    add v25, 30
    call get_save_text v24, v20, 530, v25
    ret
slot_draw_empty:
    call sp_text v21, "― 空き  empty ―", 540, v25, 0
    ret

slot_click_1:
    mov v12, 1
    ret
slot_click_2:
    mov v12, 2
    ret
slot_click_3:
    mov v12, 3
    ret
slot_hover_1:
    mov v13, 1
    gosub slot_mark
    ret
slot_hover_2:
    mov v13, 2
    gosub slot_mark
    ret
slot_hover_3:
    mov v13, 3
    gosub slot_mark
    ret

; ---------------------------------------------------------------------------------------------
; The backlog: the lines read so far, Up and Down scroll, a click on the back
; button or Esc closes it.
open_backlog:
    gosub screen_enter
    call set_font_size 36
    call sp_text 101, "バックログ  Backlog", 80, 40, 0
    call set_font_size 26
    call run 0, 300, 0
    call history_begin
    mov v13, 0
backlog_loop:
    call wait_frame
    call history_update
    jz backlog_keys, v12
    jmp backlog_done
backlog_keys:
    call get_push_key -> v1
    mov v2, v1
    and v2, 1
    jz backlog_no_esc, v2
    jmp backlog_done
backlog_no_esc:
    call history_get_scroll_max -> v3
    mov v2, v1
    and v2, 0x80
    jz backlog_no_up, v2
    mov v2, v13
    lt v2, v3
    jz backlog_no_up, v2
    add v13, 1
    call history_set_scroll v13
backlog_no_up:
    mov v2, v1
    and v2, 0x100
    jz backlog_loop, v2
    jz backlog_loop, v13
    sub v13, 1
    call history_set_scroll v13
    jmp backlog_loop
backlog_done:
    call history_end
    gosub screen_leave
    ret

; ---------------------------------------------------------------------------------------------
; The message handler: the window-mode key (Alt+Enter) switches between window and full screen.
on_message:
    call get_message -> v4
    mov v5, v4
    eq v5, -1
    jz on_message_one, v5
    ret
on_message_one:
    jz on_window_mode, v4
    jmp on_message
on_window_mode:
    ; The parameter is 1 while the game runs in a window: it goes to full screen.
    call get_message_param 0 -> v5
    call set_window_mode v5
    jmp on_message
