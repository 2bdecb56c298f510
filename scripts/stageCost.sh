# Per-stage cost of a script: sourced by scripts/test.sh. stage_begin "<name>" starts a stage (and
# ends the one before); stage_report prints, for every stage name, its wall time and the CPU time
# (user and system) of the programs it ran. The CPU time is read from the kernel's account of this
# shell's finished children, so it counts every compiler, linker and test the stage waited for.
# Stages with the same name add up.
zad_cost_names=()
declare -A zad_cost_wall=() zad_cost_user=() zad_cost_sys=()
zad_cost_stage=""
zad_cost_tick="$(getconf CLK_TCK)"

zad_cost_sample() {
    local stat rest
    stat="$(</proc/$$/stat)"
    rest="${stat##*) }"
    local -a f
    read -r -a f <<<"$rest"
    # Fields after the command name: state is f[0], so utime=f[11] stime=f[12] cutime=f[13] cstime=f[14].
    zad_cost_t_user=$((f[11] + f[13]))
    zad_cost_t_sys=$((f[12] + f[14]))
    zad_cost_t_wall="${EPOCHREALTIME/./}"
}

zad_cost_close() {
    [ -n "$zad_cost_stage" ] || return 0
    local u0=$zad_cost_t_user s0=$zad_cost_t_sys w0=$zad_cost_t_wall
    zad_cost_sample
    local n="$zad_cost_stage"
    zad_cost_wall[$n]=$((${zad_cost_wall[$n]:-0} + zad_cost_t_wall - w0))
    zad_cost_user[$n]=$((${zad_cost_user[$n]:-0} + zad_cost_t_user - u0))
    zad_cost_sys[$n]=$((${zad_cost_sys[$n]:-0} + zad_cost_t_sys - s0))
    zad_cost_stage=""
}

stage_begin() {
    zad_cost_close
    local n="$1"
    [ -n "${zad_cost_wall[$n]+x}" ] || zad_cost_names+=("$n")
    zad_cost_wall[$n]=${zad_cost_wall[$n]:-0}
    zad_cost_stage="$n"
    zad_cost_sample
}

stage_report() {
    local LC_ALL=C
    zad_cost_close
    local n tw=0 tu=0 ts=0
    printf '%-22s %9s %9s %9s %9s\n' stage wall_s cpu_s user_s sys_s
    for n in "${zad_cost_names[@]}"; do
        local w=${zad_cost_wall[$n]} u=${zad_cost_user[$n]} s=${zad_cost_sys[$n]}
        tw=$((tw + w)); tu=$((tu + u)); ts=$((ts + s))
        printf '%-22s %9.1f %9.1f %9.1f %9.1f\n' "$n" "$((w / 1000))e-3" \
            "$(((u + s) * 100 / zad_cost_tick))e-2" "$((u * 100 / zad_cost_tick))e-2" "$((s * 100 / zad_cost_tick))e-2"
    done
    printf '%-22s %9.1f %9.1f %9.1f %9.1f\n' total "$((tw / 1000))e-3" \
        "$(((tu + ts) * 100 / zad_cost_tick))e-2" "$((tu * 100 / zad_cost_tick))e-2" "$((ts * 100 / zad_cost_tick))e-2"
}
