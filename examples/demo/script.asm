; The demo game. For now it counts and calls a subroutine, so that its trace shows the
; interpreter at work; it grows into a scene as the picture and text commands land.
.stamp 0x20261218
.entry start

start:
    mov v0, 0
    mov v1, 10
loop:
    add v0, 1
    gosub square
    mov v2, v0
    lt v2, v1
    jz done, v2
    jmp loop
done:
    mov u[v10], v3        ; remember the last square in user memory word var[10] = 0
    end

square:
    mov v3, v0
    imul v3, v0
    ret
