// SPDX-License-Identifier: GPL-2.0
/*
 * The box's front display, "/dev/dbox/lcd0": 120 x 64 dots, written whole
 * as 8 pages of 120 bytes (bit k of a byte is the dot k rows below the
 * page's top), with the display driver's requests to clear it (25) and to
 * set its mode (0x1015, an int: 0 text, 1 graphics). Reading gives the
 * dots shown last, so that the test can take a picture of the display;
 * each picture is counted in the kernel's log, so that the test knows when
 * a page has been drawn whole (the program updates the display last).
 */
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/uaccess.h>

#define LCD_BYTES (120 * 64 / 8)
#define LCD_CLEAR 25
#define LCD_SET_MODE 0x1015

static unsigned char shown[LCD_BYTES];
static unsigned int pictures;
static DEFINE_MUTEX(lcd_lock);

static ssize_t lcd_read(struct file *file, char __user *buf, size_t count,
			loff_t *ppos)
{
	ssize_t ret;

	mutex_lock(&lcd_lock);
	ret = simple_read_from_buffer(buf, count, ppos, shown, LCD_BYTES);
	mutex_unlock(&lcd_lock);
	return ret;
}

/* Every write is a whole picture from the display's first dot on. */
static ssize_t lcd_write(struct file *file, const char __user *buf,
			 size_t count, loff_t *ppos)
{
	size_t n = min_t(size_t, count, LCD_BYTES);
	unsigned long left;

	mutex_lock(&lcd_lock);
	left = copy_from_user(shown, buf, n);
	if (!left)
		pr_info("boxlcd: picture %u\n", ++pictures);
	mutex_unlock(&lcd_lock);
	return left ? -EFAULT : count;
}

static long lcd_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	int mode;

	switch (cmd) {
	case LCD_CLEAR:
		mutex_lock(&lcd_lock);
		memset(shown, 0, LCD_BYTES);
		mutex_unlock(&lcd_lock);
		return 0;
	case LCD_SET_MODE:
		if (get_user(mode, (int __user *)arg))
			return -EFAULT;
		return mode == 0 || mode == 1 ? 0 : -EINVAL;
	default:
		return -ENOTTY;
	}
}

static const struct file_operations lcd_fops = {
	.owner = THIS_MODULE,
	.read = lcd_read,
	.write = lcd_write,
	.unlocked_ioctl = lcd_ioctl,
	.llseek = default_llseek,
};

static struct miscdevice lcd = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "lcd0",
	.nodename = "dbox/lcd0",
	.fops = &lcd_fops,
	.mode = 0666,
};

module_misc_device(lcd);
MODULE_DESCRIPTION("The box's front display");
MODULE_LICENSE("GPL");
